#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "wave_format.h"
#include "wave_sink.h"

// Where a wave-in device's sound comes from. The device calls Begin when
// recording starts, then Record with one block after the other on its own
// thread; Drop only while no block is being recorded.
class WaveSource {
public:
    virtual ~WaveSource() = default;
    // Recording (re)starts now: a paced source counts its time from here.
    virtual void Begin() {}
    // Fills p with up to nLen bytes (a whole number of sample frames) as a
    // microphone records them, returning once they are recorded or the gate
    // cut the block off; the bytes recorded. Fewer than asked without a cut
    // means the source has ended.
    virtual size_t Record(uint8_t* p, size_t nLen, WavePlayGate& gate) = 0;
    // True once the source has nothing more to give.
    virtual bool Ended() const { return false; }
    // Forgets what was captured and not handed out yet.
    virtual void Drop() {}
};

// Hands out bytes at the format's real speed, in short steps so a cut
// lands soon: each step is made by Produce and handed out once its time has
// come, counted from Begin.
class PacedWaveSource : public WaveSource {
public:
    explicit PacedWaveSource(const WAVEFORMATEX& format);
    void Begin() override;
    size_t Record(uint8_t* p, size_t nLen, WavePlayGate& gate) override;

protected:
    // Fills p with up to n bytes; fewer at the source's end. Commit is
    // called once they are handed out (a cut step is made again).
    virtual size_t Produce(uint8_t* p, size_t n) = 0;
    virtual void Commit(size_t n) { (void)n; }

private:
    const WAVEFORMATEX m_format;
    std::chrono::steady_clock::time_point m_start{};
    uint64_t m_bytes = 0;  // handed out since Begin
};
