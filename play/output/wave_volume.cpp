/*
 * Sets a wave-out handle's left and right volume in one call while keeping their ratio, and does
 * the same for the wave mapper through a handle opened just for that. The current pair is read
 * first and the new one derived from it; when it cannot be read, both channels get the same value.
 */
#include "wave_volume.h"

#include <algorithm>

namespace {
constexpr DWORD kMinVolume = 255;
constexpr DWORD kMaxVolume = 0xFFFF;

// nVolume scaled by part / whole in single precision, rounded half up.
DWORD Scaled(DWORD nVolume, DWORD part, DWORD whole) {
    const float v = float(nVolume) * (float(part) / float(whole));
    const DWORD t = static_cast<DWORD>(v);
    return v - float(t) >= 0.5f ? t + 1 : t;
}
}  // namespace

bool SetWaveVolume(HWAVEOUT* phWaveOut, DWORD nVolume) {
    if (!phWaveOut)
        return false;
    nVolume = std::clamp(nVolume, kMinVolume, kMaxVolume);
    DWORD current = 0;
    DWORD left = nVolume, right = nVolume;
    if (waveOutGetVolume(*phWaveOut, &current) == MMSYSERR_NOERROR) {
        const DWORD l = current & 0xFFFF, r = current >> 16;
        // With left 32768, right 16384 and nVolume 65535, left becomes 65535 and right 32767.5,
        // rounded up to 32768.
        if (l && r) {
            if (l >= r) {
                left = nVolume;
                right = Scaled(nVolume, r, l);
            } else {
                right = nVolume;
                left = Scaled(nVolume, l, r);
            }
        } else {
            // Two silent channels stay silent whatever nVolume is.
            left = l ? nVolume : 0;
            right = r ? nVolume : 0;
        }
    }
    // The low word is the left channel, the high word the right.
    return waveOutSetVolume(*phWaveOut, right * 65536 + left) == MMSYSERR_NOERROR;
}

bool SetSystemWaveVolume(DWORD nVolume) {
    WAVEFORMATEX f = PcmFormat(1, 8000, 8);
    if (waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
        return false;
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        return false;
    const bool ok = SetWaveVolume(&h, nVolume);
    waveOutReset(h);
    waveOutClose(h);
    return ok;
}
