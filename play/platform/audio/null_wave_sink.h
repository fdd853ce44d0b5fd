#pragma once

#include "wave_sink.h"

// Plays to nowhere at the format's real speed: each block takes as long as
// it would on a sound card, so whoever writes is paced as by a device.
class NullWaveSink : public WaveSink {
public:
    explicit NullWaveSink(const WAVEFORMATEX& format) : m_bytesPerSecond(format.nAvgBytesPerSec) {}
    bool Play(const uint8_t* pData, size_t nLen, WavePlayGate& gate) override;
    void Drop() override { m_next = {}; }

private:
    DWORD m_bytesPerSecond;
    std::chrono::steady_clock::time_point m_next{};  // when the blocks played so far end
};
