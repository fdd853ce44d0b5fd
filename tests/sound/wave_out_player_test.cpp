#include <gtest/gtest.h>

#include <thread>

#include "sound_fixture.h"
#include "wave_out_player.h"

namespace {

class WaveOutPlayerTest : public SoundFixture {};

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> all;
    for (const auto& b : blocks)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

TEST_F(WaveOutPlayerTest, NinthWriteWaitsForADoneBufferAndBytesArriveInOrder) {
    WaveOutSystem& sys = WaveOutSystem::Instance();
    sys.Hold(true);  // the device finishes nothing
    WaveOutPlayer player;
    ASSERT_EQ(player.Open(1, 8000, 16, 0), 0);
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 9; ++i)
        blocks.push_back(Pattern(1000 + i * 10, uint8_t(i * 31)));

    auto firstEight = std::async(std::launch::async, [&] {
        for (int i = 0; i < 8; ++i)
            if (player.Write(blocks[i].data(), int(blocks[i].size())) != 0)
                return false;
        return true;
    });
    ASSERT_TRUE(Ready(firstEight, [&] { player.Close(); }));
    EXPECT_TRUE(firstEight.get());
    EXPECT_EQ(sys.QueuedBlocks(), 8u);

    auto ninth = std::async(std::launch::async, [&] { return player.Write(blocks[8].data(), int(blocks[8].size())); });
    // All eight buffers are queued: the ninth block has nowhere to go.
    EXPECT_EQ(ninth.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(sys.QueuedBlocks(), 8u);

    sys.Hold(false);
    ASSERT_TRUE(Ready(ninth, [&] { player.Close(); }));
    EXPECT_EQ(ninth.get(), 0);
    ASSERT_TRUE(WavCapture::WaitUntilPlayed());
    EXPECT_EQ(player.Close(), 0);
    EXPECT_EQ(ReadWav().data, Concat(blocks));
}

TEST_F(WaveOutPlayerTest, BlocksLongerThanOneBufferAreSplitNotOverflowed) {
    WaveOutPlayer player;
    ASSERT_EQ(player.Open(2, 44100, 16, 0), 0);
    // Ten buffers' worth in one block: more than the whole ring holds.
    const auto big = Pattern(WaveOutPlayer::kBufferBytes * 10 + 12, 5);
    const auto small = Pattern(100, 77);
    EXPECT_EQ(player.Write(const_cast<uint8_t*>(big.data()), int(big.size())), 0);
    EXPECT_EQ(player.Write(const_cast<uint8_t*>(small.data()), int(small.size())), 0);
    ASSERT_TRUE(WavCapture::WaitUntilPlayed());
    EXPECT_EQ(player.Close(), 0);
    WavFile f = ReadWav();
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.sampleRate, 44100);
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.data, Concat({big, small}));
}

TEST_F(WaveOutPlayerTest, CloseWakesAWaitingWriter) {
    WaveOutSystem& sys = WaveOutSystem::Instance();
    sys.Hold(true);
    WaveOutPlayer player;
    ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
    auto block = Pattern(800, 1);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(player.Write(block.data(), int(block.size())), 0);
    auto waiting = std::async(std::launch::async, [&] { return player.Write(block.data(), int(block.size())); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    EXPECT_EQ(player.Close(), 0);
    ASSERT_TRUE(Ready(waiting));
    EXPECT_EQ(waiting.get(), 0);  // its block is dropped
    EXPECT_EQ(sys.QueuedBlocks(), 0u);
    EXPECT_EQ(sys.LiveDevices(), 0);
    EXPECT_EQ(player.Close(), -2);
    EXPECT_EQ(player.Write(block.data(), int(block.size())), -1);
}

TEST_F(WaveOutPlayerTest, ARefusedBlockIsDroppedAndTheNextWriteDoesNotHang) {
    for (WaveStep step : {WaveStep::Prepare, WaveStep::Write}) {
        SCOPED_TRACE(int(step));
        WaveOutPlayer player;
        ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
        auto refused = Pattern(500, 3), next = Pattern(600, 9);
        WaveOutSystem::Instance().FailStep(step, MMSYSERR_NOMEM, 1);
        EXPECT_EQ(player.Write(refused.data(), int(refused.size())), 0);
        // The refused block's buffer is free again: the next one goes into it.
        auto second = std::async(std::launch::async, [&] { return player.Write(next.data(), int(next.size())); });
        ASSERT_TRUE(Ready(second, [&] { player.Close(); }));
        EXPECT_EQ(second.get(), 0);
        ASSERT_TRUE(WavCapture::WaitUntilPlayed());
        EXPECT_EQ(player.Close(), 0);
    }
    EXPECT_EQ(ReadWav(1).data, Pattern(600, 9));
    EXPECT_EQ(ReadWav(2).data, Pattern(600, 9));
}

TEST_F(WaveOutPlayerTest, StillPlayingAnswersAreRetriedABoundedNumberOfTimes) {
    WaveOutSystem& sys = WaveOutSystem::Instance();
    {
        // A device that lets go after a few answers is closed properly.
        WaveOutPlayer player;
        ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
        auto block = Pattern(100, 2);
        ASSERT_EQ(player.Write(block.data(), int(block.size())), 0);
        sys.FailStep(WaveStep::Unprepare, WAVERR_STILLPLAYING, 3);
        EXPECT_EQ(player.Close(), 0);
        EXPECT_EQ(sys.LiveDevices(), 0);
        sys.FailStep(WaveStep::Close, WAVERR_STILLPLAYING, 3);
        ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
        EXPECT_EQ(player.Close(), 0);
        EXPECT_EQ(sys.LiveDevices(), 0);
    }
    // One that never does is given up, and the player can open again. The
    // device given up on takes the handle after a probe's (handles are
    // serial numbers) and is closed at the end, so no later test meets it.
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    HWAVEOUT probe = nullptr;
    ASSERT_EQ(waveOutOpen(&probe, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(probe), MMSYSERR_NOERROR);
    const auto givenUp = reinterpret_cast<HWAVEOUT>(reinterpret_cast<uintptr_t>(probe) + 1);
    WaveOutPlayer player;
    ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
    sys.FailStep(WaveStep::Unprepare, WAVERR_STILLPLAYING, -1);
    sys.FailStep(WaveStep::Close, WAVERR_STILLPLAYING, -1);
    auto closed = std::async(std::launch::async, [&] { return player.Close(); });
    ASSERT_TRUE(Ready(closed));
    EXPECT_EQ(closed.get(), 0);
    EXPECT_FALSE(player.IsOpen());
    sys.Reset();
    ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
    auto block = Pattern(100, 4);
    auto written = std::async(std::launch::async, [&] { return player.Write(block.data(), int(block.size())); });
    ASSERT_TRUE(Ready(written, [&] { player.Close(); }));
    EXPECT_EQ(player.Close(), 0);
    EXPECT_EQ(waveOutClose(givenUp), MMSYSERR_NOERROR);
    EXPECT_EQ(sys.LiveDevices(), 0);
}

TEST_F(WaveOutPlayerTest, OpenKeepsAnOpenDeviceAndRefusesUnplayableFormats) {
    WaveOutPlayer player;
    int ch = 0, rate = 0, bits = 0;
    EXPECT_EQ(player.Open(1, 8000, 24, 0), -1);
    player.GetFormat(&ch, &rate, &bits);
    EXPECT_EQ(bits, 24);  // the refused format is kept
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.Write(nullptr, 10), -1);

    ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
    EXPECT_EQ(player.Open(2, 44100, 16, 0), 0);
    player.GetFormat(&ch, &rate, &bits);
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(bits, 8);
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(player.Write(b, 0), 0);
    EXPECT_EQ(player.Write(b, -5), 0);
    EXPECT_EQ(WaveOutSystem::Instance().QueuedBlocks(), 0u);
    EXPECT_EQ(WaveOutSystem::Instance().LiveDevices(), 1);
    EXPECT_EQ(player.Close(), 0);
    // A device that played nothing leaves no file.
    WavFile f;
    EXPECT_FALSE(WavFile::Read(WavPath(1), &f));
}

}  // namespace
