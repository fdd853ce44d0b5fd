/*
 * Turns coded header values into the plain fields of a frame record, leaving the record's other
 * fields as they were.
 */
#include "frame_info.h"

#include "packed_time.h"

void set_audio_rate_from_code(FrameInfo* f, BYTE code) {
    static constexpr uint32_t kRates[] = {8000, 4000, 8000, 11025, 16000, 20000, 22050, 32000, 44100, 48000};
    // Code 4 gives 16000; code 10 lies past the table and falls back to 8000.
    f->nSamplesPerSec = code < sizeof(kRates) / sizeof(kRates[0]) ? kRates[code] : 8000;
    f->nBitsPerSample = (f->nEncodeType == Codec::kPcm || f->nEncodeType == Codec::kTalkPcm) ? 8 : 16;
}

void set_frame_time(FrameInfo* f, uint32_t packed) {
    f->nSecond = packed & 0x3F;
    f->nMinute = (packed >> 6) & 0x3F;
    f->nHour = (packed >> 12) & 0x1F;
    f->nDay = (packed >> 17) & 0x1F;
    f->nMonth = (packed >> 22) & 0x0F;
    f->nYear = 2000 + (packed >> 26);
    f->tTime = static_cast<uint32_t>(PackedTimeToCalendar(packed));
}
