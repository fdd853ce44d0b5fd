#pragma once

#include "wave_source.h"

// A quiet microphone: silence at the format's real speed.
class SilenceWaveSource : public PacedWaveSource {
public:
    explicit SilenceWaveSource(const WAVEFORMATEX& format)
        : PacedWaveSource(format), m_zero(format.wBitsPerSample == 8 ? 0x80 : 0) {}

protected:
    size_t Produce(uint8_t* p, size_t n) override;

private:
    const uint8_t m_zero;
};
