#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "auto_lock.h"
#include "mm_timer.h"
#include "play_clock.h"
#include "wait_until.h"

namespace {
constexpr int kClocks = 4;
constexpr int kRounds = 12;

// Per clock: set once its Stop has returned; a callback that finds it set
// ran after Stop.
std::array<std::atomic<bool>, kClocks> g_stopped;
std::array<std::atomic<int>, kClocks> g_pictures;
std::array<std::atomic<int>, kClocks> g_sounds;
std::atomic<int> g_lateCalls{0};

// Counts what clock `user` presents.
class CountingSink final : public FrameSink {
public:
    int user = 0;
    void TakePicture(const PictureFrame& f) override { Count(f.data, f.size, g_pictures); }
    void TakeSound(const SoundFrame& f) override { Count(f.data, f.size, g_sounds); }

private:
    void Count(const BYTE* p, int n, std::array<std::atomic<int>, kClocks>& counts) const {
        if (g_stopped[user])
            ++g_lateCalls;
        // Only what was queued counts as presented.
        if (p && n > 0)
            ++counts[user];
    }
};
std::array<CountingSink, kClocks> g_sinks;

void QueueOne(PlayClock& clock) {
    FrameQueue& q = clock.GetVideoQueue();
    if (BYTE* p = q.GetWriteBuffer()) {
        FrameBufferInfo rec;
        rec.pData = p;
        rec.nSize = 64 * 48 * 3 / 2;
        rec.nParam1 = 64;
        rec.nParam2 = 48;
        q.Write(&rec);
    }
    BYTE pcm[320] = {};
    FrameBufferInfo snd;
    snd.pData = pcm;
    snd.nSize = sizeof pcm;
    snd.nParam1 = 16;
    snd.nParam2 = 8000;
    snd.nParam3 = 1;
    clock.GetAudioQueue().Write(&snd);
}

// Clocks playing at a short period while other threads start them, step
// them, change their rate (so their timers restart) and hold and release
// them; each is stopped in the middle of it all.
void StopUnderFire() {
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<PlayClock>> clocks;
        for (int i = 0; i < kClocks; ++i) {
            g_stopped[i] = false;
            g_pictures[i] = 0;
            g_sounds[i] = 0;
            auto clock = std::make_unique<PlayClock>();
            g_sinks[i].user = i;
            clock->Init(30, 64 * 48 * 3 / 2, &g_sinks[i]);
            clock->GetVideoQueue().SetSleepForTest([](unsigned) { std::this_thread::yield(); });
            clock->SetFrameInterval(4);
            clock->SetHold(0);
            clock->Start();
            clocks.push_back(std::move(clock));
        }
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kClocks; ++i) {
            PlayClock& clock = *clocks[i];
            threads.emplace_back([&clock, &done] {  // the play thread
                for (int n = 0; !done; ++n) {
                    QueueOne(clock);
                    clock.StartAudioThread();
                    clock.SetFrameRate(n % 2 ? 250 : 125);
                    std::this_thread::yield();
                }
            });
            threads.emplace_back([&clock, &done] {  // a host: steps and resumes
                while (!done) {
                    clock.SetHold(1);
                    {
                        AutoLock lock(clock.GetTickLock());
                        clock.Tick(1);
                    }
                    clock.SetHold(0);
                    clock.Start();
                    std::this_thread::yield();
                }
            });
        }
        // Each is stopped once it is seen presenting pictures and playing
        // sound; after a clock that never does, the rest are not waited for.
        bool presenting = true;
        for (int i = 0; i < kClocks; ++i) {
            presenting = presenting && WaitUntil([i] { return g_pictures[i] >= 20 && g_sounds[i] >= 1; });
            EXPECT_TRUE(presenting) << "round " << round << ", clock " << i << ": " << g_pictures[i] << " pictures, "
                                    << g_sounds[i] << " sound blocks";
            clocks[i]->SetHold(1);
            clocks[i]->Stop();
            g_stopped[i] = true;
            EXPECT_EQ(clocks[i]->GetTimerId(), 0u);
        }
        // Starts, steps and sound keep coming after the stops.
        for (int spin = 0; spin < 2000; ++spin)
            std::this_thread::yield();
        EXPECT_EQ(MmTimerLiveCountForTest(), 0u) << "round " << round;
        done = true;
        for (auto& t : threads)
            t.join();
        clocks.clear();
        EXPECT_EQ(g_lateCalls.load(), 0) << "round " << round;
        EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
        if (!presenting)
            break;
    }
}
}  // namespace

TEST(ClockStress, StopRacesStartStepAndResume) { StopUnderFire(); }

TEST(ClockStress, StopRacesTheClocksOwnTimerThreads) {
    MmTimerRefuseNextSetsForTest(1 << 30);
    StopUnderFire();
    MmTimerRefuseNextSetsForTest(0);
}
