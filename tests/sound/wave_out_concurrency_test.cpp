#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "wave_out_player.h"
#include "wave_volume.h"
#include "sound_fixture.h"

namespace {

class WaveOutConcurrencyTest : public SoundFixture {};

// A writer keeps the ring full while the host closes the player under it and
// the volume changes: the writer always comes out, and the devices go.
TEST_F(WaveOutConcurrencyTest, CloseWhileAWriterFillsTheRing) {
    setenv("QLPLAYER_AUDIO", "null", 1);
    std::atomic<bool> stop{false};
    std::thread volume([&] {
        for (DWORD v = 0; !stop; v = (v + 4099) & 0xFFFF)
            SetSystemWaveVolume(v);
    });
    for (int round = 0; round < 12; ++round) {
        WaveOutPlayer player;
        ASSERT_EQ(player.Open(1, 48000, 16, 0), 0);
        std::atomic<int> written{0};
        auto writer = std::async(std::launch::async, [&] {
            std::vector<uint8_t> block(480, uint8_t(round));  // 5 ms
            while (player.Write(block.data(), int(block.size())) == 0)
                ++written;
            return written.load();
        });
        while (written < 10 + round)
            std::this_thread::yield();
        EXPECT_EQ(player.Close(), 0);
        ASSERT_TRUE(Ready(writer));
        EXPECT_GE(writer.get(), 10 + round);
    }
    stop = true;
    volume.join();
    EXPECT_EQ(WaveOutSystem::Instance().LiveDevices(), 0);
    EXPECT_EQ(WaveOutSystem::Instance().QueuedBlocks(), 0u);
}

}  // namespace
