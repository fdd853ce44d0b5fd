// One wave-out device with a sink of the test's own: what a reset does to the
// block being played and to the blocks queued behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sound_fixture.h"
#include "wave_out_device.h"

namespace {

// Plays each block in real time (as a sound card would), ending early when
// the device cuts it off, and counts the blocks it was given.
class PacedSink : public WaveSink {
public:
    explicit PacedSink(uint32_t bytesPerSecond) : m_rate(bytesPerSecond) {}
    bool Play(const uint8_t*, size_t nLen, WavePlayGate& gate) override {
        ++started;
        gate.SleepUntil(std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t(nLen) * 1000000 / m_rate));
        return true;
    }
    std::atomic<int> started{0};

private:
    uint32_t m_rate;
};

class WaveOutDeviceTest : public SoundFixture {};

TEST_F(WaveOutDeviceTest, AResetCutsThePlayingBlockAndHandsBackEveryQueuedOneAtOnce) {
    const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
    constexpr int kBlocks = 8;
    constexpr size_t kBlockBytes = 3200;  // 200 ms each
    auto sink = std::make_unique<PacedSink>(format.nAvgBytesPerSec);
    PacedSink& paced = *sink;
    SyncEvent event(false, false);
    WaveOutDevice device(format, &event, std::move(sink));
    ASSERT_TRUE(device.Start());

    std::vector<std::vector<char>> data(kBlocks, std::vector<char>(kBlockBytes, 0));
    std::vector<WAVEHDR> headers(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        headers[i] = WAVEHDR{};
        headers[i].lpData = data[i].data();
        headers[i].dwBufferLength = DWORD(kBlockBytes);
        ASSERT_EQ(device.Prepare(&headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(device.Write(&headers[i]), MMSYSERR_NOERROR);
    }
    while (paced.started.load() == 0)
        std::this_thread::yield();

    ASSERT_EQ(device.Reset(), MMSYSERR_NOERROR);
    // Only the block that was playing reached the sink: the seven behind it
    // were not played out first.
    EXPECT_EQ(paced.started.load(), 1);
    EXPECT_EQ(device.Queued(), 0u);
    for (int i = 0; i < kBlocks; ++i) {
        SCOPED_TRACE(i);
        const DWORD flags = WaveHeaderFlags(&headers[i]);
        EXPECT_TRUE(flags & WHDR_DONE);
        EXPECT_FALSE(flags & WHDR_INQUEUE);
        EXPECT_EQ(device.Unprepare(&headers[i]), MMSYSERR_NOERROR);
    }
    // Nothing of the dropped blocks comes later either.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(paced.started.load(), 1);
    EXPECT_EQ(device.Close(), MMSYSERR_NOERROR);
}

}  // namespace
