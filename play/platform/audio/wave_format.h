#pragma once

#include "qlplayer.h"

// The PCM format of a sound device, laid out as the wave-out interface
// passes it (see wave_out.h); the sinks play it.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

constexpr WORD WAVE_FORMAT_PCM = 1;
