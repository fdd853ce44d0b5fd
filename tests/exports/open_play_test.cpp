// The exported interface: check classes, port allocation, error codes and
// the open/play/stop/close sequence. CTest runs each test in a process of
// its own, so each starts with a fresh port table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <unistd.h>

#include "free_heap.h"
#include "globals.h"
#include "kq_play.h"
#include "qlplayer.h"
#include "support/temp_dir.h"

namespace {
std::string MakeFile(const TempDir& dir, const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return dir.Write(name, bytes);
}

enum class PortCase { Minus1, P101, Unused, Opened };
}  // namespace

TEST(Exports, ConstantsBeforeAnyUse) {
    EXPECT_EQ(QL_PLAY_GetSdkVersion(), 0x05020006u);
    EXPECT_EQ(QL_PLAY_GetFileHeadLength(), 128u);
    DWORD caps = QL_PLAY_GetCaps();
    EXPECT_TRUE(caps == 0x7F || caps == 0xFF || caps == 0x17F || caps == 0x1FF) << caps;
    EXPECT_EQ(QL_PLAY_GetLastError(-1), DWORD(QL_ERR_NONE));
    EXPECT_EQ(QL_PLAY_GetLastError(101), DWORD(QL_ERR_NONE));
    EXPECT_EQ(QL_PLAY_GetLastError(0), DWORD(QL_ERR_NONE));
}

TEST(Exports, CheckClassTable) {
    TempDir dir;
    std::string file = MakeFile(dir, "rec.bin", 4096);
    struct Row {
        PortCase port;
        BOOL a, b, r;  // results of Pause (A), SetStreamOpenMode (B), GetStreamOpenMode (R)
        DWORD error;
    } rows[] = {
        {PortCase::Minus1, 0, 0, 0, QL_ERR_NONE},
        {PortCase::P101, 0, 0, 0, QL_ERR_NONE},
        {PortCase::Unused, 0, 1, 7, QL_ERR_ORDER},
        {PortCase::Opened, 1, 1, 7, QL_ERR_NONE},
    };
    for (const auto& row : rows) {
        int port = row.port == PortCase::Minus1   ? -1
                   : row.port == PortCase::P101   ? 101
                   : row.port == PortCase::Unused ? 10
                                                  : 11;
        if (row.port == PortCase::Opened) {
            ASSERT_EQ(QL_PLAY_OpenFile(port, file.c_str()), 1);
        }
        EXPECT_EQ(QL_PLAY_Pause(port, 1), row.a) << port;
        EXPECT_EQ(QL_PLAY_GetLastError(port), row.error) << port;
        EXPECT_EQ(QL_PLAY_SetStreamOpenMode(port, 7), row.b) << port;
        EXPECT_EQ(QL_PLAY_GetStreamOpenMode(port), DWORD(row.r)) << port;
        // The locked export: B made a source for the unused port, but only an
        // opened file closes with 1.
        EXPECT_EQ(QL_PLAY_CloseFile(port), row.port == PortCase::Opened ? 1 : 0) << port;
    }
    // A locked export with a missing object records QL_ERR_ORDER.
    EXPECT_EQ(QL_PLAY_CloseFile(12), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(12), DWORD(QL_ERR_ORDER));
}

TEST(Exports, PlayAndStopEdgeCases) {
    TempDir dir;
    std::string file = MakeFile(dir, "rec.bin", 4096);
    EXPECT_EQ(QL_PLAY_Play(3, nullptr), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(3), DWORD(QL_ERR_ORDER));
    EXPECT_EQ(QL_PLAY_Play(101, nullptr), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(101), DWORD(QL_ERR_NONE));
    EXPECT_EQ(QL_PLAY_Stop(4), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(4), DWORD(QL_ERR_ORDER));

    // OpenFile alone makes the player, which Stop deletes.
    ASSERT_EQ(QL_PLAY_OpenFile(5, file.c_str()), 1);
    EXPECT_EQ(QL_PLAY_Stop(5), 1);
    EXPECT_EQ(QL_PLAY_Pause(5, 1), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(5), DWORD(QL_ERR_ORDER));

    // A later success never clears the code.
    EXPECT_EQ(QL_PLAY_Stop(5), 0);
    ASSERT_EQ(QL_PLAY_OpenFile(3, file.c_str()), 1);
    EXPECT_EQ(QL_PLAY_Play(3, nullptr), 1);
    EXPECT_EQ(QL_PLAY_GetLastError(3), DWORD(QL_ERR_ORDER));
    EXPECT_EQ(QL_PLAY_Stop(3), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(3), 1);
}

TEST(Exports, OpenCloseOpenPlayUsesTheCurrentSource) {
    TempDir dir;
    std::string a = MakeFile(dir, "a.bin", 5000);
    std::string b = MakeFile(dir, "b.bin", 7000);
    std::string copy = dir.File("copy.bin");
    ASSERT_EQ(QL_PLAY_OpenFile(6, a.c_str()), 1);
    ASSERT_EQ(QL_PLAY_CloseFile(6), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(6, b.c_str()), 1);
    ASSERT_EQ(QL_PLAY_StartDataRecord(6, copy.c_str(), 0), 1);
    ASSERT_EQ(QL_PLAY_Play(6, nullptr), 1);
    // The raw copy grows to the whole of b: the player reads the new source.
    for (int i = 0; i < 500; ++i) {
        FILE* f = std::fopen(copy.c_str(), "rb");
        long size = 0;
        if (f) {
            std::fseek(f, 0, SEEK_END);
            size = std::ftell(f);
            std::fclose(f);
        }
        if (size == 7000)
            break;
        usleep(2000);
    }
    EXPECT_EQ(QL_PLAY_Stop(6), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(6), 1);
    FILE* f = std::fopen(copy.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 7000);
    std::fclose(f);
}

TEST(Exports, FilesOfAtMost1024BytesAreRefused) {
    TempDir dir;
    std::string small = MakeFile(dir, "small.bin", 1024);
    std::string big = MakeFile(dir, "big.bin", 1025);
    EXPECT_EQ(QL_PLAY_OpenFile(7, small.c_str()), 0);
    EXPECT_EQ(QL_PLAY_OpenFile(7, nullptr), 0);
    EXPECT_EQ(QL_PLAY_OpenFile(7, dir.File("missing.bin").c_str()), 0);
    EXPECT_EQ(QL_PLAY_OpenFile(7, big.c_str()), 1);
    // A source holds one input: a second open is refused.
    EXPECT_EQ(QL_PLAY_OpenFile(7, big.c_str()), 0);
    EXPECT_EQ(QL_PLAY_OpenStream(7, nullptr, 0, 100000), 0);
}

TEST(Exports, PortAllocation) {
    TempDir dir;
    std::string file = MakeFile(dir, "rec.bin", 2048);
    // A failed open frees its port again.
    EXPECT_EQ(QL_PLAY_CreateFile(dir.File("missing").c_str()), 0);
    for (int i = 1; i <= 100; ++i)
        ASSERT_EQ(QL_PLAY_CreateFile(file.c_str()), i);
    EXPECT_EQ(QL_PLAY_CreateFile(file.c_str()), 0);
    EXPECT_EQ(QL_PLAY_CreateStream(100000), 0);
    EXPECT_EQ(QL_PLAY_DestroyFile(40), 1);
    EXPECT_EQ(QL_PLAY_CreateStream(100000), 40);
    // Closing a stream port as a file fails, and its flag stays taken.
    EXPECT_EQ(QL_PLAY_DestroyFile(40), 0);
    EXPECT_EQ(QL_PLAY_CreateFile(file.c_str()), 0);
    // Closing as a stream deletes whatever source the port holds.
    EXPECT_EQ(QL_PLAY_DestroyStream(41), 1);
    EXPECT_EQ(QL_PLAY_CreateStream(100000), 41);
    EXPECT_EQ(QL_PLAY_DestroyStream(41), 1);
    for (int i = 1; i <= 100; ++i)
        QL_PLAY_CloseFile(i);
}

TEST(Exports, ErrorSixThroughTheAllocationHook) {
    // The third allocation (the encoding-change target) fails: what the call
    // made goes again, except the output.
    PortManager::FailAllocationForTest(3);
    EXPECT_EQ(QL_PLAY_SetStreamOpenMode(8, 1), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(8), DWORD(QL_ERR_ALLOC_MEMORY));
    EXPECT_FALSE(g_portManager.port[8].source);
    EXPECT_TRUE(g_portManager.port[8].output);
    EXPECT_FALSE(g_portManager.port[8].encChangeMsg);
    EXPECT_FALSE(g_portManager.port[8].player);
    EXPECT_EQ(QL_PLAY_SetStreamOpenMode(8, 1), 1);
    EXPECT_EQ(QL_PLAY_GetLastError(8), DWORD(QL_ERR_ALLOC_MEMORY));
    EXPECT_TRUE(g_portManager.port[8].player);
    // The player fails: the objects made before it go, the port stays usable.
    PortManager::FailAllocationForTest(1);
    EXPECT_EQ(QL_PLAY_Stop(8), 1);
    EXPECT_EQ(QL_PLAY_StartDataRecord(8, "/dev/null", 0), 0);
    EXPECT_FALSE(g_portManager.port[8].player);
    EXPECT_TRUE(g_portManager.port[8].source);
}

TEST(Exports, StreamInput) {
    EXPECT_EQ(QL_PLAY_OpenStream(9, nullptr, 0, 51199), 0);
    EXPECT_EQ(QL_PLAY_OpenStream(9, nullptr, 0, 102400001), 0);
    ASSERT_EQ(QL_PLAY_OpenStream(9, nullptr, 0, 51200), 1);
    BYTE block[300] = {1, 2, 3};
    // Bytes are taken only while the port plays.
    EXPECT_EQ(QL_PLAY_InputData(9, block, sizeof block), 0);
    ASSERT_EQ(QL_PLAY_Pause(9, 1), 1);
    ASSERT_EQ(QL_PLAY_Play(9, nullptr), 1);
    EXPECT_EQ(QL_PLAY_InputData(9, nullptr, 10), 0);
    EXPECT_EQ(QL_PLAY_InputDataEx(9, nullptr, 16, 10), 0);
    // An empty push always fits, even with no buffer: a host that retries
    // refused pushes must not spin on zero-length reads.
    EXPECT_EQ(QL_PLAY_InputData(9, block, 0), 1);
    EXPECT_EQ(QL_PLAY_InputData(9, nullptr, 0), 1);
    EXPECT_EQ(QL_PLAY_GetSourceBufferRemain(9), 0u);
    EXPECT_EQ(QL_PLAY_Stop(9), 1);
    EXPECT_EQ(QL_PLAY_InputData(9, block, 0), 0);
    EXPECT_EQ(QL_PLAY_CloseStream(9), 1);
    EXPECT_EQ(QL_PLAY_CloseStream(9), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(9), DWORD(QL_ERR_ORDER));
}

TEST(Exports, BackAndBackOne) {
    TempDir dir;
    std::string file = MakeFile(dir, "rec.bin", 2048);
    ASSERT_EQ(QL_PLAY_OpenFile(2, file.c_str()), 1);
    EXPECT_EQ(QL_PLAY_Back(2), 1);
    EXPECT_EQ(QL_PLAY_Back(101), 0);
    // Without an index there is no frame to go back to (an indexed file
    // steps back: PlayerSeek.BackOneAndOneByOneBackEachStepOneFrameBack).
    EXPECT_EQ(QL_PLAY_BackOne(2), 0);
    EXPECT_EQ(QL_PLAY_OneByOneBack(2), 0);
    EXPECT_EQ(QL_PLAY_CloseFile(2), 1);
}

namespace {
std::atomic<int> g_stopFromPlayThread{-1};
void QL_CALL StopFromCallback(LONG nPort, DWORD, void*, void*) { g_stopFromPlayThread = QL_PLAY_Stop(nPort); }
}  // namespace

TEST(Exports, StopFromThePortsOwnThreadRefusesInsteadOfWaiting) {
    TempDir dir;
    std::string file = MakeFile(dir, "rec.bin", 4096);
    ASSERT_EQ(QL_PLAY_OpenFile(13, file.c_str()), 1);
    // An armed source-buffer callback on a file fires on the play thread's first pass.
    ASSERT_EQ(QL_PLAY_SetSourceBufCallBack(13, 0, StopFromCallback, nullptr, nullptr), 1);
    ASSERT_EQ(QL_PLAY_Play(13, nullptr), 1);
    for (int i = 0; i < 5000 && g_stopFromPlayThread < 0; ++i)
        usleep(1000);
    EXPECT_EQ(g_stopFromPlayThread.load(), 0);
    EXPECT_EQ(QL_PLAY_Stop(13), 1);
}

// What the ports freed goes back to the system only once none plays: closing
// one of several playing ports costs no walk over the whole heap.
TEST(Exports, FreedHeapGoesBackOnceNoPortPlays) {
    TempDir dir;
    std::string file = MakeFile(dir, "rec.bin", 4096);
    for (LONG port : {15, 16}) {
        ASSERT_EQ(QL_PLAY_OpenFile(port, file.c_str()), 1);
        ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);
    }
    // A port that was only opened does not count as playing.
    ASSERT_EQ(QL_PLAY_OpenFile(17, file.c_str()), 1);
    const size_t before = FreeHeapReleasesForTest();
    EXPECT_EQ(QL_PLAY_Stop(15), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(15), 1);
    EXPECT_EQ(FreeHeapReleasesForTest(), before);
    EXPECT_EQ(QL_PLAY_Stop(16), 1);
    EXPECT_EQ(FreeHeapReleasesForTest(), before + 1);
    EXPECT_EQ(QL_PLAY_CloseFile(16), 1);
    EXPECT_EQ(FreeHeapReleasesForTest(), before + 2);
    EXPECT_EQ(QL_PLAY_CloseFile(17), 1);
}
