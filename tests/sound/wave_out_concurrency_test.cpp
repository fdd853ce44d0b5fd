#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sound_fixture.h"
#include "wave_out_player.h"
#include "wave_volume.h"

namespace {

class WaveOutConcurrencyTest : public SoundFixture {
protected:
    // Bytes in the nth device's file; -1 while it has none.
    long FileSize(int n) const {
        struct stat st;
        return stat(WavPath(n).c_str(), &st) == 0 ? long(st.st_size) : -1;
    }
};

// A writer keeps the ring full while the host closes the player under it,
// the devices are held and let go (so the ring fills and drains) and the
// volume changes: the writer always comes out, the devices go, every block
// that was played is whole (no buffer was refilled while its device read
// it), and nothing plays after Close returned.
TEST_F(WaveOutConcurrencyTest, CloseWhileAWriterFillsTheRing) {
    constexpr size_t kSamples = 240;  // 5 ms at 48 kHz
    WaveOutSystem& sys = WaveOutSystem::Instance();
    std::atomic<bool> stop{false};
    std::thread volume([&] {
        for (DWORD v = 0; !stop; v = (v + 4099) & 0xFFFF)
            SetSystemWaveVolume(v);
    });
    std::thread holder([&] {
        while (!stop) {
            sys.Hold(true);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            sys.Hold(false);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        sys.Hold(false);
    });
    int files = 0, writtenBlocks = 0;
    std::vector<long> sizeAtClose;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        WaveOutPlayer player;
        ASSERT_EQ(player.Open(1, 48000, 16, 0), 0);
        std::atomic<int> written{0};
        auto writer = std::async(std::launch::async, [&] {
            std::vector<int16_t> block(kSamples);
            for (;;) {
                // Every sample of a block alike, each block unlike the last.
                std::fill(block.begin(), block.end(), int16_t(1000 + written.load() % 20000));
                if (player.Write(reinterpret_cast<BYTE*>(block.data()), int(block.size() * 2)) != 0)
                    break;
                ++written;
            }
            return written.load();
        });
        while (written < 10 + round)
            std::this_thread::yield();
        EXPECT_EQ(player.Close(), 0);
        ASSERT_TRUE(Ready(writer));
        writtenBlocks += writer.get();
        // (The volume thread opens devices of its own meanwhile.)
        EXPECT_EQ(sys.QueuedBlocks(), 0u);
        // A device that played makes the next file.
        while (FileSize(files + 1) >= 0) {
            ++files;
            sizeAtClose.push_back(FileSize(files));
        }
    }
    stop = true;
    volume.join();
    holder.join();
    EXPECT_EQ(sys.LiveDevices(), 0);
    ASSERT_GT(files, 0);
    int playedBlocks = 0;
    for (int n = 1; n <= files; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(FileSize(n), sizeAtClose[size_t(n - 1)]) << "played after its close";
        const std::vector<int16_t> samples = ReadWav(n).Samples16();
        ASSERT_EQ(samples.size() % kSamples, 0u);
        for (size_t b = 0; b < samples.size(); b += kSamples) {
            const auto first = samples.begin() + long(b);
            EXPECT_TRUE(std::all_of(first, first + long(kSamples), [&](int16_t s) { return s == *first; }))
                << "block " << b / kSamples << " is torn";
        }
        playedBlocks += int(samples.size() / kSamples);
    }
    EXPECT_LE(playedBlocks, writtenBlocks);
}

}  // namespace
