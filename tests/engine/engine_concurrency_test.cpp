// The engine between the play thread and the host's threads: a stop that
// releases a waiting play thread, a paused file held at its sound frames,
// and the watermark registration replaced while frames fire it.
#include <gtest/gtest.h>

#include <atomic>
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
    e.Feed(IFrame(1));  // at once
    std::atomic<int> fed{0};
    std::atomic<int> lastResult{0};
    std::thread play([&] {
        // Three pictures fill what a writer may take; the fourth waits.
        for (int i = 0; i < 4; ++i) {
            TestFrame p = PFrame(1);
            lastResult = e->DecodeFrame(p.Info());
            ++fed;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return e->Clock().GetVideoQueue().GetDataCount() == 3; }));
    e->Stop();
    play.join();
    EXPECT_EQ(fed, 4);
    EXPECT_EQ(lastResult, -1);
    EXPECT_FALSE(e->IsRunning());
}

TEST(EngineConcurrency, PausedFileWaitsAtItsSoundFrameUntilPlay) {
    ScriptedEngine e(5, false, PlayEngine::kStreamFile);
    e->EnableAudio(1);
    e.Feed(IFrame(1));
    FrameLog::Get().Take();
    e->Pause();
    std::atomic<bool> done{false};
    std::thread play([&] {
        TestFrame a = AudioFrame(14, Filler(160));
        e.Feed(a);
        done = true;
    });
    // The thread holds at the frame; nothing is heard while paused.
    EXPECT_FALSE(done);
    EXPECT_EQ(FrameLog::Get().Count(), 0u);
    e->Play();
    play.join();
    auto sound = OfType(FrameLog::Get().Take(), kFrameTypeSound);
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].len, 320);
    e->Stop();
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
