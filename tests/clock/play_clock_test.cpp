/*
 * Drives PlayClock and checks what reaches the sink handed to Init: which picture is presented and
 * whether as a repeat, how the timer follows the frame rate, and how queued sound is drained.
 * Tests queue data, release the hold with SetHold(0), then tick by hand, by a hand-fired timer
 * event or by the clock's own threads. The sinks report to one shared ClockRecorder, whose Take()
 * returns the calls so far and empties it, so it has to be cleared before the part being measured.
 * A clock is held after its first Init, and after Stop it presents nothing until it is initialised
 * again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "auto_lock.h"
#include "clock_recorder.h"
#include "debug_output.h"
#include "mm_timer.h"
#include "play_clock.h"

namespace {
using namespace std::chrono_literals;
constexpr int kPort = 7;
// One and a half bytes per pixel: 608,256 bytes for a 704 x 576 picture.
constexpr int kFrameSize = 704 * 576 * 3 / 2;

void InitClock(PlayClock& clock, int frameSize = kFrameSize) {
    // The recorder outlives each test, so calls left by an earlier one are dropped before this
    // clock can add its own.
    ClockRecorder::Get().Take();
    clock.Init(30, frameSize, ClockRecorder::Get().SinkFor(kPort));
}

// The pictures a case queued, by the order they went in.
struct Pictures {
    // Addresses of the queue's own blocks. Cases compare them with the presented buffer, which
    // tells pictures of equal size apart.
    std::vector<BYTE*> blocks;
    // Stands for a buffer that never came out of the queue.
    BYTE still[16] = {};
    void Queue(PlayClock& clock, int n) {
        for (int i = 0; i < n; ++i)
            blocks.push_back(QueuePicture(clock, 64, 48));
    }
};
}  // namespace

TEST(PlayClock, HoldAndRepeatTable) {
    struct Case {
        const char* what;
        std::function<void(PlayClock&, Pictures&)> setup;
        // Passed to Tick: nonzero asks for the next picture even while the clock is held.
        BOOL force;
        int picture;  // index into the queued pictures; -1: nothing presented
        // Expected in the last argument of the sink call: 1 when a picture already presented goes
        // out again.
        int repeat;
    } cases[] = {
        {"running: the next picture",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 2);
             c.SetHold(0);
         },
         0, 0, 0},
        {"running with nothing queued", [](PlayClock& c, Pictures&) { c.SetHold(0); }, 0, -1, 0},
        {"held: the picture read last again",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 2);
             c.SetHold(0);
             // Reads picture 0. The held tick that follows repeats it and leaves picture 1 in the
             // queue.
             c.Tick(0);
             c.SetHold(1);
         },
         0, 0, 1},
        {"held with no refresh: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 2);
             c.SetHold(0);
             c.Tick(0);
             c.SetHold(1);
             c.SetNoRefresh(1);
         },
         0, -1, 0},
        {"releasing the hold clears no refresh",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 2);
             c.SetHold(0);
             c.Tick(0);
             c.SetHold(1);
             c.SetNoRefresh(1);
             c.SetHold(0);
             // Holding again without a tick in between still repeats picture 0: the release
             // dropped the no-refresh setting but not the picture read last.
             c.SetHold(1);
         },
         0, 0, 1},
        {"held after a flush: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 2);
             c.SetHold(0);
             c.Tick(0);
             c.SetHold(1);
             // The flush also forgets the picture read last, so there is nothing left to repeat.
             c.GetVideoQueue().Reset();
         },
         0, -1, 0},
        {"held before any picture was read: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 1);
             // Having a current buffer is not enough for a repeat; a picture must have been read
             // from the queue first.
             c.GetVideoQueue().SetCurrentBuffer(p.still);
         },
         0, -1, 0},
        {"held after a still replaced the picture: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 2);
             c.SetHold(0);
             c.Tick(0);
             c.SetHold(1);
             c.GetVideoQueue().SetCurrentBuffer(p.still);
         },
         0, -1, 0},
        {"held after a resize: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 1);
             c.SetHold(0);
             c.Tick(0);
             c.SetHold(1);
             c.GetVideoQueue().Resize(10000);
         },
         0, -1, 0},
        {"forced while held: the next picture",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 2);
             c.SetHold(0);
             c.Tick(0);
             // The forced tick moves on to picture 1 and reports it as new, not as a repeat.
             c.SetHold(1);
         },
         1, 1, 0},
        {"forced with nothing queued: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 1);
             c.SetHold(0);
             c.Tick(0);
             c.SetHold(1);
         },
         1, -1, 0},
        {"forced on a stopping clock: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 1);
             // Stop outranks force: the queued picture stays unpresented.
             c.Stop();
         },
         1, -1, 0},
        {"running on a stopping clock: nothing",
         [](PlayClock& c, Pictures& p) {
             p.Queue(c, 1);
             c.SetHold(0);
             c.Stop();
         },
         0, -1, 0},
    };
    for (const auto& c : cases) {
        PlayClock clock;
        InitClock(clock);
        Pictures pics;
        c.setup(clock, pics);
        // Drops what the ticks in setup presented, so that the single tick below is measured
        // alone.
        ClockRecorder::Get().Take();
        {
            AutoLock lock(clock.GetTickLock());
            clock.Tick(c.force);
        }
        auto calls = ClockRecorder::Get().Take();
        if (c.picture < 0) {
            EXPECT_TRUE(calls.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].user, kPort) << c.what;
        EXPECT_EQ(calls[0].type, kFrameTypePicture) << c.what;
        EXPECT_EQ(calls[0].buf, pics.blocks.at(c.picture)) << c.what;
        EXPECT_EQ(calls[0].len, 64 * 48 * 3 / 2) << c.what;
        EXPECT_EQ(calls[0].a, 64) << c.what;
        EXPECT_EQ(calls[0].b, 48) << c.what;
        EXPECT_EQ(calls[0].c, c.repeat) << c.what;
        // A newly read picture becomes the queue's current buffer, the state that later held ticks
        // depend on.
        if (!c.repeat) {
            EXPECT_EQ(clock.GetVideoQueue().GetCurrentBuffer(), pics.blocks.at(c.picture)) << c.what;
        }
    }
}

TEST(PlayClock, SmallPicturesArePresentedFromTheirBlock) {
    PlayClock clock;
    InitClock(clock, 104 * 104 * 3 / 2);  // 16,224 bytes, smaller than a sound block
    BYTE* block = QueuePicture(clock, 104, 104);
    ASSERT_NE(block, nullptr);
    clock.SetHold(0);
    clock.Tick(0);
    auto calls = ClockRecorder::Get().Take();
    ASSERT_EQ(calls.size(), 1u);
    // The same address and the full length show that the picture was handed over in place, even
    // from a queue set up for such small frames.
    EXPECT_EQ(calls[0].buf, block);
    EXPECT_EQ(calls[0].len, 104 * 104 * 3 / 2);
}

TEST(PlayClock, FrameRateAndIntervalRanges) {
    // Rates from 1 to 250 and intervals from 4 to 160000 ms are taken; anything else leaves the
    // defaults of 40 ms and 25 fps. Each value is derived from the other by dividing 1000 and
    // rounding down: rate 30 gives 33 ms, and an interval of 1001 gives 0 fps.
    struct Case {
        bool rate;  // SetFrameRate, else SetFrameInterval
        int value;
        bool taken;
        int interval;
        int fps;
    } cases[] = {
        {true, 0, false, 40, 25},     {true, 251, false, 40, 25},       {true, -5, false, 40, 25},
        {true, 1, true, 1000, 1},     {true, 50, true, 20, 50},         {true, 250, true, 4, 250},
        {true, 30, true, 33, 30},     {false, 3, false, 40, 25},        {false, 160001, false, 40, 25},
        {false, 4, true, 4, 250},     {false, 1000, true, 1000, 1},     {false, 1001, true, 1001, 0},
        {false, 2000, true, 2000, 0}, {false, 160000, true, 160000, 0},
    };
    for (const auto& c : cases) {
        PlayClock clock;
        InitClock(clock);
        const bool r = c.rate ? clock.SetFrameRate(c.value) : clock.SetFrameInterval(c.value);
        std::string what = std::string(c.rate ? "rate " : "interval ") + std::to_string(c.value);
        EXPECT_EQ(r, c.taken) << what;
        EXPECT_EQ(clock.GetInterval(), c.interval) << what;
        EXPECT_EQ(clock.GetFrameRate(), c.fps) << what;
        EXPECT_EQ(clock.GetPeriod(), 40) << what << ": the timer's period changes at its restart";
    }
}

TEST(PlayClock, TimerRestartsWithTheNewPeriodAtItsFirstPresentingTick) {
    ManualTimers manual;
    PlayClock clock;
    InitClock(clock);
    clock.SetHold(0);
    clock.Start();
    const UINT first = clock.GetTimerId();
    MmTimerEventInfo info{};
    ASSERT_TRUE(MmTimerQueryForTest(first, &info));
    EXPECT_EQ(info.uDelay, 40u);
    EXPECT_EQ(info.uResolution, 3u);
    EXPECT_EQ(info.fuEvent, kTimePeriodic);
    EXPECT_EQ(info.dwUser, reinterpret_cast<uintptr_t>(&clock));
    clock.Start();
    EXPECT_EQ(clock.GetTimerId(), first) << "a second Start keeps the running timer";

    // Changes only the interval wanted. The running event keeps its 40 ms until one of its own
    // ticks presents a picture, which the steps below approach one condition at a time.
    ASSERT_TRUE(clock.SetFrameRate(50));
    ASSERT_TRUE(MmTimerFireForTest(first));  // nothing to present
    EXPECT_EQ(clock.GetTimerId(), first);
    clock.SetHold(1);
    ASSERT_NE(QueuePicture(clock, 64, 48), nullptr);
    ASSERT_TRUE(MmTimerFireForTest(first));  // held, nothing read yet
    EXPECT_EQ(clock.GetTimerId(), first);
    clock.Tick(1);  // a step presents, but leaves the timer to its own tick
    EXPECT_EQ(ClockRecorder::Get().Take().size(), 1u);
    EXPECT_EQ(clock.GetTimerId(), first);

    clock.SetHold(0);
    // The forced tick used up the earlier picture, so this is the one the timer's tick has to
    // present.
    BYTE* pic = QueuePicture(clock, 64, 48);
    ASSERT_TRUE(MmTimerFireForTest(first));
    auto calls = ClockRecorder::Get().Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].buf, pic);
    // The tick replaced the event from inside its own callback: the old id is dead, and the new
    // event runs at 1000 / 50 = 20 ms.
    const UINT second = clock.GetTimerId();
    EXPECT_NE(second, first);
    EXPECT_FALSE(MmTimerQueryForTest(first, nullptr));
    ASSERT_TRUE(MmTimerQueryForTest(second, &info));
    EXPECT_EQ(info.uDelay, 20u);
    EXPECT_EQ(info.uResolution, 3u);
    EXPECT_EQ(clock.GetPeriod(), 20);
    // The restart killed the old event as well as setting a new one; otherwise two would be live
    // here.
    EXPECT_EQ(MmTimerLiveCountForTest(), 1u);

    clock.Stop();
    EXPECT_EQ(clock.GetTimerId(), 0u);
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    clock.Start();
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u) << "a stopping clock starts no timer";
}

TEST(PlayClock, OwnTimerThreadWhenTheTimerIsRefused) {
    PlayClock clock;
    InitClock(clock);
    clock.SetFrameRate(50);
    clock.SetHold(0);
    // With its one timeSetEvent call refused, Start falls back to a thread of the clock's own.
    // Mode 2 marks that, and the id of 1 only says that a timer is running, as no multimedia event
    // is live.
    MmTimerRefuseNextSetsForTest(1);
    clock.Start();
    EXPECT_EQ(clock.GetTimerMode(), 2);
    EXPECT_EQ(clock.GetTimerId(), 1u);
    // In this mode the period is the interval less 3 ms: 20 gives 17, 40 gives 37 and 100 gives
    // 97. It changes as soon as the rate or interval is set, without waiting for a presenting
    // tick.
    EXPECT_EQ(clock.GetPeriod(), 17) << "the mean sleep follows the interval wanted";
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    clock.SetFrameRate(25);
    EXPECT_EQ(clock.GetPeriod(), 37);
    EXPECT_TRUE(clock.SetFrameInterval(100));
    EXPECT_EQ(clock.GetPeriod(), 97);
    clock.SetFrameInterval(20);

    std::vector<BYTE*> pics;
    for (int i = 0; i < 3; ++i)
        pics.push_back(QueuePicture(clock, 64, 48));
    ASSERT_TRUE(ClockRecorder::Get().WaitFor(3));
    clock.Stop();
    EXPECT_EQ(clock.GetTimerId(), 0u);
    auto calls = ClockRecorder::Get().Take();
    ASSERT_GE(calls.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(calls[i].buf, pics[i]);
    QueuePicture(clock, 64, 48);
    // Longer than the 30 ms that is the longest single sleep at a period of 17, so a thread still
    // alive would have ticked by now.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ClockRecorder::Get().Count(), 0u) << "ticks after Stop";

    // The next play tries the multimedia timer again.
    InitClock(clock);
    // Init puts the mode back to 1, so one refusal does not tie later plays to the fallback
    // thread.
    EXPECT_EQ(clock.GetTimerMode(), 1);
    clock.Start();
    EXPECT_EQ(MmTimerLiveCountForTest(), 1u);
    clock.Stop();
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
}

TEST(PlayClock, TimerThreadSleepCycle) {
    struct Case {
        int period;
        // Sleeps come in steps of 15 ms, and the remainder is spread over the cycle. For 37 that
        // is eight sleeps of 30 and seven of 45, 555 ms in all or 15 x 37; for 1 the whole cycle's
        // 15 ms falls on the last tick.
        std::vector<int> sleeps;  // ticks 1..15 of a cycle
    } cases[] = {
        {37, {30, 45, 30, 45, 30, 45, 30, 45, 30, 45, 30, 45, 30, 45, 30}},
        {17, {15, 15, 15, 15, 15, 15, 30, 15, 15, 15, 15, 15, 15, 30, 15}},
        {30, std::vector<int>(15, 30)},
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15}},
    };
    for (const auto& c : cases) {
        // NextCycleSleep keeps its position and carry in these two variables. They live across
        // both rounds, so the second one shows that a finished cycle starts over with nothing left
        // behind.
        int cycle = 0, extra = 0;
        for (int round = 0; round < 2; ++round) {
            std::vector<int> got;
            for (int i = 0; i < 15; ++i)
                got.push_back(PlayClock::NextCycleSleep(c.period, cycle, extra));
            EXPECT_EQ(got, c.sleeps) << "period " << c.period << " round " << round;
        }
    }
    // Every period: whole 15 ms steps whose mean over a cycle is the period.
    for (int period = 0; period <= 400; ++period) {
        int cycle = 0, extra = 0, sum = 0;
        for (int i = 0; i < 15; ++i) {
            int ms = PlayClock::NextCycleSleep(period, cycle, extra);
            EXPECT_EQ(ms % 15, 0) << period;
            sum += ms;
        }
        // Holds for 0 as well, where each sleep has to be 0, and keeps rounding from building up
        // into drift over many cycles.
        EXPECT_EQ(sum, 15 * period) << period;
    }
}

TEST(PlayClock, AudioThreadDrainsTheSoundQueueWhileRunning) {
    PlayClock clock;
    InitClock(clock);
    clock.StartAudioThread();
    clock.StartAudioThread();  // only the first call starts one
    std::vector<BYTE> pcm(PlayClock::kSoundBlockSize);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<BYTE>(i * 13);
    FrameBufferInfo in;
    in.pData = pcm.data();
    in.nParam1 = 16;
    in.nParam2 = 8000;
    in.nParam3 = 1;
    // One partly filled block and one filled to the last byte; each has to come out with its own
    // length, not the block size.
    for (int size : {320, PlayClock::kSoundBlockSize}) {
        in.nSize = size;
        ASSERT_TRUE(clock.GetAudioQueue().Write(&in));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ClockRecorder::Get().Count(), 0u) << "held: the audio thread idles";
    // Both blocks are still queued, so the held thread has neither presented nor discarded them.
    EXPECT_EQ(clock.GetAudioQueue().GetDataCount(), 2);

    clock.SetHold(0);
    ASSERT_TRUE(ClockRecorder::Get().WaitFor(2));
    auto calls = ClockRecorder::Get().Take();
    ASSERT_EQ(calls.size(), 2u);
    int n = 0;
    for (int size : {320, PlayClock::kSoundBlockSize}) {
        const FrameCall& call = calls[n++];
        EXPECT_EQ(call.user, kPort);
        EXPECT_EQ(call.type, kFrameTypeSound);
        EXPECT_EQ(call.len, size);
        // The three parameters written with the sound arrive at the sink in the same order.
        EXPECT_EQ(call.a, 16);
        EXPECT_EQ(call.b, 8000);
        EXPECT_EQ(call.c, 1);
        EXPECT_TRUE(std::equal(call.bytes.begin(), call.bytes.end(), pcm.begin()));
    }

    clock.Stop();
    // Starting the audio thread on a stopped clock must not drain anything, so the block written
    // below stays in the queue.
    clock.StartAudioThread();
    in.nSize = 320;
    ASSERT_TRUE(clock.GetAudioQueue().Write(&in));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ClockRecorder::Get().Count(), 0u) << "no sound after Stop";
    EXPECT_EQ(clock.GetAudioQueue().GetDataCount(), 1);
}

TEST(PlayClock, DestroyedWithALiveTimerKillsIt) {
    // Declared outside the clock's scope because the hook appends to it while the clock is being
    // destroyed.
    std::vector<std::string> texts;
    SetDebugCaptureHook(
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }, &texts);
    {
        PlayClock clock;
        InitClock(clock);
        QueuePicture(clock, 64, 48);
        clock.SetHold(0);
        clock.Start();
        // The scope ends without Stop, which leaves the live event to the destructor.
        ASSERT_EQ(MmTimerLiveCountForTest(), 1u);
    }
    // Removed only after the clock is gone, so the destructor's message is caught, and before
    // texts goes out of scope, so no later message writes to it.
    SetDebugCaptureHook(nullptr, nullptr);
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "error !!!!!timeId != 0\n"), texts.end());
    EXPECT_EQ(MmTimerPeriodRequestsForTest(), 0) << "the clock's resolution request ends with it";
}

TEST(PlayClock, EachClockPresentsToTheSinkItWasHanded) {
    // Two clocks of the same size side by side, and one of them handed
    // another sink by a second Init: each picture reaches the sink of the
    // clock that presents it, and nothing else.
    PlayClock first, second;
    ClockRecorder& recorder = ClockRecorder::Get();
    recorder.Take();
    first.Init(30, kFrameSize, recorder.SinkFor(3));
    second.Init(30, kFrameSize, recorder.SinkFor(4));
    for (PlayClock* clock : {&first, &second}) {
        QueuePicture(*clock, 64, 48);
        clock->SetHold(0);
    }
    // Ticked in the opposite order to Init, so the expected 4 before 3 follows the presenting
    // clock and not the order of set-up.
    second.Tick(0);
    first.Tick(0);
    first.Init(30, kFrameSize, recorder.SinkFor(5));
    QueuePicture(first, 64, 48);
    first.SetHold(0);
    first.Tick(0);
    std::vector<int> users;
    for (const FrameCall& call : recorder.Take())
        users.push_back(call.user);
    // Comparing the whole list also catches extra calls: each of the three ticks reaches one sink,
    // and after the second Init nothing more goes to sink 3.
    EXPECT_EQ(users, (std::vector<int>{4, 3, 5}));
}
