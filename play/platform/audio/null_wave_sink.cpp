#include "null_wave_sink.h"

#include <algorithm>

bool NullWaveSink::Play(const uint8_t*, size_t nLen, WavePlayGate& gate) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (m_next < now)
        m_next = now;  // an idle device starts again from now, without a burst
    if (m_bytesPerSecond > 0)
        m_next += microseconds(static_cast<int64_t>(nLen) * 1000000 / m_bytesPerSecond);
    gate.SleepUntil(m_next);
    return true;
}
