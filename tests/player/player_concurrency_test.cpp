// Host threads drive a playing port while its play thread and clock run:
// pauses, steps, speed, colour, seeks and queries, then a stop.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mm_timer.h"
#include "player_fixture.h"

using namespace player_test;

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
            QL_PLAY_Pause(kPort, i & 1);
            if (i % 3 == 0)
                QL_PLAY_OneByOne(kPort);
            if (i % 5 == 0)
                QL_PLAY_Play(kPort, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    hosts.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            (i & 1) ? QL_PLAY_Fast(kPort) : QL_PLAY_Slow(kPort);
            QL_PLAY_SetColor(kPort, 0, i % 129, 64, (i * 7) % 129, (i * 3) % 129);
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
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
}
