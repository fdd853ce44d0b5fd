/*
 * Fills every step with the format's silence byte, never running short.
 */
#include "silence_wave_source.h"

#include <cstring>

size_t SilenceWaveSource::Produce(uint8_t* p, size_t n) {
    std::memset(p, m_zero, n);
    return n;
}
