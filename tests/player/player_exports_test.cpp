// The exports that forward to the player: their check classes, ranges and
// results, and the process-wide sound-port and timer-type bookkeeping.
#include <gtest/gtest.h>

#include <cstring>

#include "player_fixture.h"
#include "port_output.h"

using namespace player_test;

TEST(PlayerExports, FluencyAndBufferSettings) {
    struct Row {
        int value;
        BOOL result;
        int fluency;  // -1: unchanged
        DWORD error;
    };
    // QL_PLAY_SetPlayingBufNum: class A, bands of seven, QL_ERR_PARA_OVER outside 1..50.
    ASSERT_TRUE(g_portManager.EnsurePort(5));
    for (const Row& r : {Row{1, 1, 1, QL_ERR_NONE}, Row{6, 1, 1, QL_ERR_NONE}, Row{7, 1, 2, QL_ERR_NONE},
                         Row{41, 1, 6, QL_ERR_NONE}, Row{42, 1, 7, QL_ERR_NONE}, Row{50, 1, 7, QL_ERR_NONE},
                         Row{0, 0, -1, QL_ERR_PARA_OVER}, Row{51, 0, -1, QL_ERR_PARA_OVER}}) {
        SCOPED_TRACE(r.value);
        g_portManager.port[5].fluency = 99;
        g_portManager.SetLastError(5, QL_ERR_NONE);
        EXPECT_EQ(QL_PLAY_SetPlayingBufNum(5, r.value), r.result);
        EXPECT_EQ(g_portManager.port[5].fluency.load(), r.fluency < 0 ? 99 : r.fluency);
        EXPECT_EQ(QL_PLAY_GetLastError(5), r.error);
    }
    EXPECT_EQ(QL_PLAY_SetPlayingBufNum(60, 10), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(60), DWORD(QL_ERR_ORDER));
    // QL_PLAY_AdjustFluency: class B, the levels the other way round, no error code.
    for (const Row& r : {Row{1, 1, 7, 0}, Row{7, 1, 1, 0}, Row{4, 1, 4, 0}, Row{0, 0, -1, 0}, Row{8, 0, -1, 0}}) {
        SCOPED_TRACE(r.value);
        g_portManager.port[7].fluency = 99;
        EXPECT_EQ(QL_PLAY_AdjustFluency(7, r.value), r.result);
        EXPECT_EQ(g_portManager.port[7].fluency.load(), r.fluency < 0 ? 99 : r.fluency);
        EXPECT_EQ(QL_PLAY_GetLastError(7), DWORD(QL_ERR_NONE));
    }
    // QL_PLAY_SetDisplayBuf: the range first (no objects made), stores nothing.
    EXPECT_EQ(QL_PLAY_SetDisplayBuf(8, 5), 0);
    EXPECT_FALSE(g_portManager.port[8].player);
    EXPECT_EQ(QL_PLAY_SetDisplayBuf(8, 51), 0);
    EXPECT_EQ(QL_PLAY_SetDisplayBuf(8, 6), 1);
    EXPECT_EQ(QL_PLAY_SetDisplayBuf(8, 50), 1);
    EXPECT_EQ(QL_PLAY_GetDisplayBuf(8), 30u);
    EXPECT_EQ(QL_PLAY_GetDisplayBuf(101), 0u);
    // Display type 1 or 2 only; the decode-callback stream unchecked.
    EXPECT_EQ(QL_PLAY_SetDisplayType(9, 2), 1);
    EXPECT_EQ(QL_PLAY_SetDisplayType(9, 3), 0);
    EXPECT_EQ(QL_PLAY_GetDisplayType(9), 2);
    EXPECT_EQ(QL_PLAY_SetDecCBStream(9, 2), 1);
    EXPECT_EQ(g_portManager.port[9].output.Get()->GetDecCBStream(), 2);
    EXPECT_EQ(QL_PLAY_GetDisplayType(10), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(10), DWORD(QL_ERR_ORDER));
}

TEST(PlayerExports, TimerTypesAreCountedForSixteenPorts) {
    DWORD type = 0;
    EXPECT_EQ(QL_PLAY_GetTimerType(20, &type, nullptr), 0);  // no player yet
    EXPECT_EQ(QL_PLAY_SetTimerType(20, 2, 0), 1);            // made, type 2
    ASSERT_EQ(QL_PLAY_GetTimerType(20, &type, nullptr), 1);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(QL_PLAY_GetTimerType(20, nullptr, nullptr), 0);
    // Ports 0..15 hold the sixteen type-1 places from the start.
    EXPECT_EQ(QL_PLAY_SetTimerType(20, 1, 0), 0);
    EXPECT_EQ(QL_PLAY_SetTimerType(3, 1, 0), 1);  // already type 1
    EXPECT_EQ(QL_PLAY_SetTimerType(3, 2, 0), 1);  // gives its place up
    EXPECT_EQ(QL_PLAY_SetTimerType(20, 1, 0), 1);
    ASSERT_EQ(QL_PLAY_GetTimerType(20, &type, nullptr), 1);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(g_portManager.nTimerType1Count.load(), 16);
    EXPECT_EQ(QL_PLAY_SetTimerType(20, 1, 0), 1);  // no second place
    EXPECT_EQ(g_portManager.nTimerType1Count.load(), 16);
    EXPECT_EQ(QL_PLAY_SetTimerType(21, 1, 0), 0);
}

TEST(PlayerExports, ExclusiveAndSharedSound) {
    for (int port : {3, 5, 6})
        ASSERT_TRUE(g_portManager.EnsurePort(port));
    EXPECT_EQ(QL_PLAY_PlaySound(3), 1);
    EXPECT_EQ(g_portManager.nExclusiveSoundPort.load(), 3);
    EXPECT_EQ(QL_PLAY_PlaySound(5), 1);  // port 3 goes quiet
    EXPECT_EQ(g_portManager.nExclusiveSoundPort.load(), 5);
    EXPECT_EQ(QL_PLAY_PlaySoundShare(6), 0);  // not beside an exclusive port
    EXPECT_EQ(QL_PLAY_StopSound(), 1);
    EXPECT_EQ(g_portManager.nExclusiveSoundPort.load(), -1);
    EXPECT_EQ(QL_PLAY_StopSound(), 1);  // nothing to stop
    EXPECT_EQ(QL_PLAY_PlaySoundShare(6), 1);
    EXPECT_EQ(QL_PLAY_PlaySoundShare(6), 1);
    EXPECT_EQ(g_portManager.SharedSoundPorts(), std::vector<int32_t>{6});
    EXPECT_EQ(QL_PLAY_PlaySound(3), 0);  // not beside shared sound
    EXPECT_EQ(QL_PLAY_StopSound(), 0);
    EXPECT_EQ(QL_PLAY_StopSoundShare(6), 1);
    EXPECT_TRUE(g_portManager.IsSharedSoundEmpty());
    EXPECT_EQ(QL_PLAY_StopSoundShare(40), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(40), DWORD(QL_ERR_ORDER));
    // Stopping the exclusive port takes it off.
    EXPECT_EQ(QL_PLAY_PlaySound(5), 1);
    ASSERT_EQ(QL_PLAY_Stop(5), 1);
    EXPECT_EQ(g_portManager.nExclusiveSoundPort.load(), -1);
}

TEST(PlayerExports, QueriesAndTheirChecks) {
    ASSERT_TRUE(g_portManager.EnsurePort(11));
    LONG w = -1, h = -1;
    EXPECT_EQ(QL_PLAY_GetPictureSize(11, &w, nullptr), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(QL_PLAY_GetLastError(11), DWORD(QL_ERR_NONE));
    EXPECT_EQ(QL_PLAY_GetPictureSize(11, &w, &h), 1);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    EXPECT_EQ(QL_PLAY_GetPictureSize(12, &w, &h), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(12), DWORD(QL_ERR_ORDER));

    // QueryInfo answers the needed length whatever room it was given.
    char buf[32];
    std::memset(buf, 0x5A, sizeof buf);
    int n = 0;
    EXPECT_EQ(QL_PLAY_QueryInfo(11, QL_QUERY_FRAME_TIME, buf, 10, &n), 1);
    EXPECT_EQ(n, 24);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(QL_PLAY_QueryInfo(11, QL_QUERY_FRAME_RATE, buf, 4, &n), 1);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::vector<char>(buf, buf + 4), (std::vector<char>{25, 0, 0, 0}));
    n = -7;
    EXPECT_EQ(QL_PLAY_QueryInfo(11, 7, buf, 32, &n), 1);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(QL_PLAY_QueryInfo(11, 1, nullptr, 32, &n), 0);
    EXPECT_EQ(QL_PLAY_QueryInfo(11, 1, buf, 32, nullptr), 0);

    // Buffers: types 1 and 2 the ring (0 for a file), 3 the waiting pictures.
    EXPECT_EQ(QL_PLAY_ResetBuffer(11, 2), 0);
    EXPECT_EQ(QL_PLAY_ResetBuffer(11, 1), 1);
    EXPECT_EQ(QL_PLAY_ResetBuffer(11, 3), 1);
    EXPECT_EQ(QL_PLAY_ResetBuffer(11, 9), 1);
    ASSERT_EQ(QL_PLAY_OpenStream(13, nullptr, 0, 100000), 1);
    EXPECT_EQ(QL_PLAY_GetBufferValue(13, 1), 100000u);
    EXPECT_EQ(QL_PLAY_GetBufferValue(13, 2), 100000u);
    EXPECT_EQ(QL_PLAY_GetBufferValue(13, 3), 0u);
    EXPECT_EQ(QL_PLAY_GetBufferValue(13, 4), 0u);

    // Rates: a fixed rate of 0..250; played time and frames before playing.
    EXPECT_EQ(QL_PLAY_ChangeRate(13, 251), 0);
    EXPECT_EQ(QL_PLAY_ChangeRate(13, -1), 0);
    EXPECT_EQ(QL_PLAY_ChangeRate(13, 10), 1);
    EXPECT_EQ(QL_PLAY_ChangeRate(13, 0), 1);
    EXPECT_EQ(QL_PLAY_GetPlayedTimeEx(13), 0u);
    EXPECT_EQ(QL_PLAY_GetPlayedTime(13), 0u);
    EXPECT_EQ(QL_PLAY_GetPlayedFrames(13), 0u);
    EXPECT_EQ(QL_PLAY_GetFileTime(13), 0u);
    EXPECT_EQ(QL_PLAY_GetFileTotalFrames(13), 0u);
    EXPECT_EQ(QL_PLAY_GetPlayPos(101), 0.0f);
    EXPECT_EQ(QL_PLAY_GetPlayPos(14), 0.0f);
    EXPECT_EQ(QL_PLAY_GetLastError(14), DWORD(QL_ERR_ORDER));
    // A player whose source was closed: QL_ERR_ORDER for the time seek.
    ASSERT_EQ(QL_PLAY_CloseStream(13), 1);
    g_portManager.SetLastError(13, QL_ERR_NONE);
    EXPECT_EQ(QL_PLAY_SetPlayedTimeEx(13, 0), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(13), DWORD(QL_ERR_ORDER));
}
