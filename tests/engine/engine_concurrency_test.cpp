// The engine between the play thread and the host's threads: a stop that
// releases a waiting play thread and wins over later control calls, a
// paused file held at its sound frames, and the watermark registration
// replaced while frames fire it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine_fixture.h"
#include "wait_until.h"

using namespace engine_test;

namespace {
int g_userA = 0;
int g_userB = 0;
std::atomic<int> g_mismatches{0};
std::atomic<int> g_calls{0};
void QL_CALL WaterMarkA(BYTE*, LONG, LONG, LONG, LONG, void* pUser) {
    ++g_calls;
    if (pUser != &g_userA)
        ++g_mismatches;
}
void QL_CALL WaterMarkB(BYTE*, LONG, LONG, LONG, LONG, void* pUser) {
    ++g_calls;
    if (pUser != &g_userB)
        ++g_mismatches;
}
}  // namespace

TEST(EngineConcurrency, StopReleasesAPlayThreadWaitingForAFreeBlock) {
    ScriptedEngine e(5, false, PlayEngine::kStreamFile, 4);
    e.Feed(IFrame(Codec::kMpeg4));  // at once
    std::atomic<int> fed{0};
    std::atomic<bool> lastResult{true};
    std::thread play([&] {
        // Three pictures fill what a writer may take; the fourth waits.
        for (int i = 0; i < 4; ++i) {
            TestFrame p = PFrame(Codec::kMpeg4);
            lastResult = e->DecodeFrame(p.Info());
            ++fed;
        }
    });
    // Stopped either way, so a failure never leaves the thread waiting.
    EXPECT_TRUE(WaitUntil([&] { return e->Clock().GetVideoQueue().GetDataCount() == 3; }));
    e->Stop();
    play.join();
    EXPECT_EQ(fed, 4);
    EXPECT_FALSE(lastResult);
    EXPECT_FALSE(e->IsRunning());
}

namespace {
// Counts the engine's waits; the first one may be held at a gate, so a test
// acts while the play thread is known to be waiting.
class WaitGate {
public:
    explicit WaitGate(PlayEngine* e, bool hold = false) : m_open(!hold) {
        e->SetWaitForTest([this](unsigned) {
            ++m_waits;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_open; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    bool WaitArrived() {
        return WaitUntil([this] { return m_waits.load() > 0; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::atomic<int> m_waits{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open;
};
}  // namespace

TEST(EngineConcurrency, PausedFileWaitsAtItsSoundFrameUntilPlay) {
    ScriptedEngine e(5, false, PlayEngine::kStreamFile);
    e->EnableAudio(1);
    e.Feed(IFrame(Codec::kMpeg4));
    FrameLog::Get().Take();
    e->Pause();
    WaitGate gate(e.engine.get());
    std::atomic<bool> done{false};
    std::thread play([&] {
        TestFrame a = AudioFrame(Codec::kAlaw, Filler(160));
        e.Feed(a);
        done = true;
    });
    // Once the thread is seen waiting at the frame, nothing has been heard;
    // a thread that never waits plays the sound through the pause.
    const bool waited = gate.WaitArrived();
    const bool doneWhilePaused = done;
    const size_t heardWhilePaused = FrameLog::Get().Count();
    e->Play();
    play.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(doneWhilePaused);
    EXPECT_EQ(heardWhilePaused, 0u);
    auto sound = OfType(FrameLog::Get().Take(), kFrameTypeSound);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].len, 320);
    e->Stop();
}

TEST(EngineConcurrency, NoWaitOfThePlayThreadOutlivesAStopResumedLate) {
    // Host threads resume and pause again after the stop began: the play
    // thread's waits still end, and the engine stays stopped.
    struct Row {
        const char* name;
        std::function<void(ScriptedEngine&)> toWait;  // the play thread's part
    } rows[] = {
        {"paused at a sound frame", [](ScriptedEngine& e) { e.Feed(AudioFrame(Codec::kAlaw, Filler(160))); }},
        {"waiting for a free picture block",
         [](ScriptedEngine& e) {
             for (int i = 0; i < 4; ++i)
                 e.Feed(PFrame(Codec::kMpeg4));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScriptedEngine e(5, false, PlayEngine::kStreamFile, 4);
        e->EnableAudio(1);
        e.Feed(IFrame(Codec::kMpeg4));  // at once
        e->Pause();
        WaitGate gate(e.engine.get(), true);
        std::thread play([&] { r.toWait(e); });
        EXPECT_TRUE(gate.WaitArrived());
        e->Stop();
        e->Play();
        e->Pause();
        gate.Open();
        play.join();
        EXPECT_FALSE(e->IsRunning());
        EXPECT_FALSE(e->Clock().GetVideoQueue().IsRunning());
    }
}

TEST(EngineConcurrency, AStopWinsOverEveryLaterControlCall) {
    struct Row {
        const char* name;
        std::function<void(PlayEngine&)> call;
    } rows[] = {
        {"play", [](PlayEngine& e) { EXPECT_FALSE(e.Play()); }},
        {"pause", [](PlayEngine& e) { EXPECT_FALSE(e.Pause()); }},
        {"step", [](PlayEngine& e) { EXPECT_FALSE(e.StepForward()); }},
        {"speed", [](PlayEngine& e) { EXPECT_FALSE(e.SetSpeed(100)); }},
        {"flush", [](PlayEngine& e) { e.ResetBuffers(FlushMode::kQueues); }},
        {"flush and detect again", [](PlayEngine& e) { e.ResetBuffers(FlushMode::kRedetect); }},
        {"output on", [](PlayEngine& e) { e.EnableOutput(1); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ScriptedEngine e(5, false);
        e->Play();
        e->Stop();
        r.call(*e.engine);
        EXPECT_TRUE(e->IsStopped());
        EXPECT_FALSE(e->IsRunning());
        EXPECT_FALSE(e->IsPaused());
        EXPECT_FALSE(e->IsStepping());
        EXPECT_EQ(e->GetSpeed(), PlayEngine::kSpeedNormal);
        EXPECT_FALSE(e->Clock().GetVideoQueue().IsRunning());
        EXPECT_TRUE(e->Clock().IsHeld());
        EXPECT_EQ(e->Clock().GetTimerId(), 0u);
    }
}

TEST(EngineConcurrency, WaterMarkPairIsReplacedAsOneUnit) {
    ScriptedEngine e;
    e->SetWaterMarkCallBack(WaterMarkA, &g_userA);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 2)
                e->SetWaterMarkCallBack(WaterMarkA, &g_userA);
            else
                e->SetWaterMarkCallBack(WaterMarkB, &g_userB);
        }
    });
    TestFrame text = DataFrame(kDataText, Filler(16));
    for (int i = 0; i < 20000; ++i)
        e.Feed(text);
    stop = true;
    setter.join();
    EXPECT_EQ(g_calls, 20000);
    EXPECT_EQ(g_mismatches, 0);
}
