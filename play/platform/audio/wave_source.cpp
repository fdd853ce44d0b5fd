/*
 * Paces a source's bytes by the clock. Record has Produce make a step, sleeps until that step
 * would have been recorded, and only then commits and counts it. Begin must come first, as
 * deadlines count from its time.
 */
#include "wave_source.h"

#include <algorithm>

namespace {
constexpr unsigned kStepMs = 20;
}

PacedWaveSource::PacedWaveSource(const WAVEFORMATEX& format) : m_format(format) {}

void PacedWaveSource::Begin() {
    m_start = std::chrono::steady_clock::now();
    m_bytes = 0;
}

size_t PacedWaveSource::Record(uint8_t* p, size_t nLen, WavePlayGate& gate) {
    using namespace std::chrono;
    const size_t frame = std::max<size_t>(m_format.nBlockAlign, 1);
    const uint64_t perSecond = std::max<uint64_t>(m_format.nAvgBytesPerSec, 1);
    // About 20 ms in whole frames: 320 bytes for 8000 Hz, 16-bit mono.
    const size_t step = std::max<size_t>(perSecond * kStepMs / 1000 / frame, 1) * frame;
    nLen -= nLen % frame;
    size_t done = 0;
    while (done < nLen) {
        const size_t want = std::min(step, nLen - done);
        const size_t got = Produce(p + done, want);
        // Absolute deadlines: a late wake-up is made up by the next step
        // without drifting.
        const auto deadline = m_start + microseconds(int64_t((m_bytes + got) * 1000000 / perSecond));
        // A cut step is neither committed nor counted.
        if (!gate.SleepUntil(deadline))
            break;
        Commit(got);
        m_bytes += got;
        done += got;
        // A short step means the source has ended.
        if (got < want)
            break;
    }
    return done;
}
