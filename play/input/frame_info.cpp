#include "input/frame_info.h"

#include <ctime>

void set_audio_rate_from_code(FrameInfo* f, BYTE code) {
    static constexpr uint32_t kRates[] = {8000, 4000, 8000, 11025, 16000, 20000, 22050, 32000, 44100, 48000};
    f->nSamplesPerSec = code < sizeof(kRates) / sizeof(kRates[0]) ? kRates[code] : 8000;
    f->nBitsPerSample = (f->nEncodeType == 7 || f->nEncodeType == 30) ? 8 : 16;
}

void set_frame_time(FrameInfo* f, uint32_t packed) {
    f->nSecond = packed & 0x3F;
    f->nMinute = (packed >> 6) & 0x3F;
    f->nHour = (packed >> 12) & 0x1F;
    f->nDay = (packed >> 17) & 0x1F;
    f->nMonth = (packed >> 22) & 0x0F;
    f->nYear = 2000 + (packed >> 26);
    struct tm tm {};
    tm.tm_sec = static_cast<int>(f->nSecond);
    tm.tm_min = static_cast<int>(f->nMinute);
    tm.tm_hour = static_cast<int>(f->nHour);
    tm.tm_mday = static_cast<int>(f->nDay);
    tm.tm_mon = static_cast<int>(f->nMonth) - 1;
    tm.tm_year = static_cast<int>(f->nYear) - 1900;
    tm.tm_isdst = -1;
    f->tTime = static_cast<uint32_t>(mktime(&tm));
}
