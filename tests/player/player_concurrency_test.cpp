// Host threads drive a playing port while its play thread and clock run:
// pauses, steps, speed, colour, seeks and queries, then a stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "mm_timer.h"
#include "player_fixture.h"
#include "qlplayer_host.h"

using namespace player_test;

// Three host threads call into one playing port at once; the test wants 30 pictures to come
// through all the same and the stop to leave no timer behind. What the host calls return is not
// checked, as it depends on how the threads interleave.
TEST(PlayerConcurrency, ControlsFromHostThreadsWhilePlaying) {
    const RecordingOnDisk disk(SmallParams(100));
    const std::string& file = disk.path;
    constexpr int kPort = 17;
    PortLog log;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &PortLog::OnDisplay, &log), 1);
    ASSERT_EQ(QL_PLAY_PlaySound(kPort), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    hosts.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            // Odd passes pause and even ones resume, so pass 0 begins with a resume.
            QL_PLAY_Pause(kPort, i & 1);
            if (i % 3 == 0)
                QL_PLAY_OneByOne(kPort);
            // A Play on a playing port goes back to normal speed and leaves step mode, so the
            // steps above do not keep the port stepping.
            if (i % 5 == 0)
                QL_PLAY_Play(kPort, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    hosts.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            (i & 1) ? QL_PLAY_Fast(kPort) : QL_PLAY_Slow(kPort);
            // The modulus 129 keeps the values within 0 to 128, and the factors make them move at
            // different paces: pass 20 gives 20, 64, 11 and 60.
            QL_PLAY_SetColor(kPort, 0, i % 129, 64, (i * 7) % 129, (i * 3) % 129);
            // Passes 0, 4, 8, 12 and 16 seek to 0.0, 0.4, 0.8, 0.2 and 0.6, then the round
            // repeats. The jumps back keep pictures coming from a file of only 100 frames.
            if (i % 4 == 0)
                QL_PLAY_SetPlayPos(kPort, float(i % 10) / 10.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    hosts.emplace_back([&] {
        while (!stop) {
            LONG w, h;
            QL_PLAY_GetPictureSize(kPort, &w, &h);
            QL_PLAY_GetPlayedTimeEx(kPort);
            QL_PLAY_GetCurrentFrameRate(kPort);
            QL_PLAY_GetPlayPos(kPort);
            QL_PLAY_GetBufferValue(kPort, QL_BUF_VIDEO_RENDER);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return log.displayed.load() >= 30; }));
    stop = true;
    for (auto& t : hosts)
        t.join();
    // The hosts have been joined, so nothing competes with this stop; a contested stop has its own
    // test below.
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
}

namespace {
// A camera that changes its resolution every five frames: 1920 x 1080 and
// 1280 x 720 in turn, each group starting with a key frame.
std::vector<uint8_t> AlternatingSizes(int groups) {
    // The key frame interval equals the frame count, so a group has one key frame and needs no
    // picture of the previous, differently sized group.
    auto make = [](int w, int h) {
        SampleRecordingParams p;
        p.width = w;
        p.height = h;
        p.frames = 5;
        p.gop = 5;
        p.audio = false;
        return SampleRecording::MakeFd(p).bytes;
    };
    const std::vector<uint8_t> big = make(1920, 1080), small = make(1280, 720);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < groups; ++i) {
        // Even groups are big: 12 groups make 60 frames, six groups of each size and 11 changes of
        // size.
        const std::vector<uint8_t>& g = i % 2 ? small : big;
        bytes.insert(bytes.end(), g.begin(), g.end());
    }
    return bytes;
}
}  // namespace

TEST(PlayerConcurrency, RedrawsWhileThePictureSizeChangesDrawPicturesOfTheirOwn) {
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    TempDir dir;
    constexpr int kGroups = 12;
    const std::string file = WriteFile(dir, "sizes.fd", AlternatingSizes(kGroups));
    constexpr int kPort = 18;
    HWND main = QLW_CreateWindow(640, 360, 0, 0);
    HWND region = QLW_CreateWindow(320, 180, 0, 0);
    PortLog log;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &PortLog::OnDisplay, &log), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(kPort, &PortLog::OnFileEnd, &log), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, main), 1);
    RECT part{0, 0, 640, 360};
    // Region 1 must exist before the host thread starts, since its RefreshPlayEx calls redraw that
    // region in the second window.
    ASSERT_EQ(QL_PLAY_SetDisplayRegion(kPort, 1, &part, region, 1), 1);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(QL_PLAY_Fast(kPort), 1);  // resizes come quickly
    std::atomic<bool> stop{false};
    std::atomic<int> refreshes{0};
    std::atomic<bool> sawBig{false}, sawSmall{false};
    std::thread host([&] {
        while (!stop) {
            QL_PLAY_RefreshPlay(kPort);
            // Only accepted redraws count, so the check at the end proves that the race really
            // took place.
            if (QL_PLAY_RefreshPlayEx(kPort, 1))
                ++refreshes;
            // Zeroed on each pass, so a query that writes nothing counts as neither size.
            LONG w = 0, h = 0;
            QL_PLAY_GetPictureSize(kPort, &w, &h);
            if (w == 1920)
                sawBig = true;
            if (w == 1280)
                sawSmall = true;
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 1; }));
    stop = true;
    host.join();
    // The redraws ran over pictures of both sizes; under ASan a redraw of a
    // block that a resize freed is an error.
    EXPECT_GT(refreshes.load(), 0);
    EXPECT_TRUE(sawBig && sawSmall);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    // The callbacks point at the local log and must be detached before it goes. The windows are
    // destroyed last, when the port no longer draws into them.
    LetPortGo(kPort);
    QLW_DestroyWindow(region);
    QLW_DestroyWindow(main);
}

// Three threads keep pausing and resuming while a fourth stops the port; one of the three also
// changes speed and another also steps.
TEST(PlayerConcurrency, AStopWinsOverPausesAndResumesFromOtherThreads) {
    const RecordingOnDisk disk(SmallParams(200));
    constexpr int kPort = 19;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        PortLog log;
        ASSERT_EQ(QL_PLAY_OpenFile(kPort, disk.path.c_str()), 1);
        ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &PortLog::OnDisplay, &log), 1);
        ASSERT_EQ(QL_PLAY_PlaySound(kPort), 1);
        ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
        ASSERT_TRUE(WaitUntil([&] { return log.displayed.load() >= 3; }));
        std::atomic<bool> done{false};
        std::vector<std::thread> hosts;
        for (int t = 0; t < 3; ++t) {
            hosts.emplace_back([&, t] {
                for (int i = 0; !done; ++i) {
                    // The pause comes second, so a pass tends to leave the port paused, the state
                    // in which a stop is hardest to get through.
                    QL_PLAY_Pause(kPort, 0);
                    QL_PLAY_Pause(kPort, 1);
                    if (t == 1)
                        (i & 1) ? QL_PLAY_Fast(kPort) : QL_PLAY_Slow(kPort);
                    if (t == 2 && i % 4 == 0)
                        QL_PLAY_OneByOne(kPort);
                    std::this_thread::yield();
                }
            });
        }
        // Paused at a sound frame is where the play thread waits; a resume
        // after the stop began must not keep it there.
        std::atomic<bool> stopped{false};
        // The stop gets its own thread so that the test can give up waiting for it; called
        // directly, a stop that hangs would hang the test.
        std::thread stopper([&] {
            EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
            stopped = true;
        });
        const bool returned = WaitUntil([&] { return stopped.load(); });
        // Set only after the wait, so the hosts keep calling during the whole stop.
        done = true;
        for (auto& t : hosts)
            t.join();
        if (!returned) {
            ADD_FAILURE() << "the stop never returned";
            std::_Exit(1);  // the port lock stays taken: nothing else could end
        }
        stopper.join();
        EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
    }
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
}

TEST(PlayerConcurrency, QueriesAndFlushesRaceTheFirstPlay) {
    // The engine's mode words are set by the first play while other host
    // threads read them (ThreadSanitizer shows a plain word here).
    const RecordingOnDisk disk(SmallParams(20, false));
    constexpr int kPort = 20;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(QL_PLAY_OpenFile(kPort, disk.path.c_str()), 1);
        std::atomic<bool> done{false};
        std::atomic<int> calls{0};
        std::thread host([&] {
            while (!done) {
                QL_PLAY_GetBufferValue(kPort, QL_BUF_VIDEO_RENDER);
                QL_PLAY_ResetBuffer(kPort, QL_BUF_VIDEO_RENDER);
                QL_PLAY_GetCurrentFrameRate(kPort);
                ++calls;
            }
        });
        // Play is called only once the host thread is known to be querying, so the first play
        // meets running readers.
        ASSERT_TRUE(WaitUntil([&] { return calls.load() > 0; }));
        ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
        // The total must pass 100, which keeps the host calling while the play thread starts up.
        ASSERT_TRUE(WaitUntil([&] { return calls.load() > 100; }));
        done = true;
        host.join();
        EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
        EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
    }
}
