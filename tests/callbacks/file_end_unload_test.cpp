// Unloading waits for a file-end callback that is still running, on a copy
// of the library loaded from a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "callbacks/wait_until.h"
#include "qlplayer.h"
#include "support/library_copy.h"
#include "support/temp_dir.h"

namespace {
struct EndState {
    BOOL (*pause)(LONG, DWORD) = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> sawUnload{false};
    std::atomic<bool> closed{false};  // set by the test once dlclose returned
    std::atomic<bool> sawClosed{false};
    std::atomic<bool> returned{false};
};

// Runs on the copy's file-end thread. It stays until the unload has begun
// (the player of port 1 is gone once the library stops everything, so a
// pause on it fails from then on), and then a while longer: an unload that
// waits for this thread cannot have returned meanwhile, whatever the timing.
// One that does not wait returns, and this thread then runs into unmapped
// code.
void QL_CALL HoldUntilUnload(LONG port, void* user) {
    auto* s = static_cast<EndState*>(user);
    s->entered = true;
    s->sawUnload = WaitUntil([&] { return s->pause(port, 0) == 0; });
    s->sawClosed = WaitUntil([&] { return s->closed.load(); }, std::chrono::milliseconds(500));
    s->returned = true;
}
}  // namespace

TEST(FileEndUnload, UnloadWaitsForARunningFileEndThread) {
    TempDir dir;
    std::string file = dir.Write("rec.bin", std::string(8192, 'x'));
    LibraryCopy lib(dir, "libqlplayer.so");
    auto openFile = lib.Get<BOOL (*)(LONG, const char*)>("QL_PLAY_OpenFile");
    auto play = lib.Get<BOOL (*)(LONG, HWND)>("QL_PLAY_Play");
    auto setFileEnd = lib.Get<BOOL (*)(LONG, FileEndCallBack, void*)>("QL_PLAY_SetFileEndCallBack");
    EndState state;
    state.pause = lib.Get<BOOL (*)(LONG, DWORD)>("QL_PLAY_Pause");
    ASSERT_TRUE(openFile && play && setFileEnd && state.pause);
    ASSERT_EQ(openFile(1, file.c_str()), 1);
    ASSERT_EQ(setFileEnd(1, HoldUntilUnload, &state), 1);
    ASSERT_EQ(play(1, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return state.entered.load(); }));
    EXPECT_EQ(state.pause(1, 0), 1);
    // Port 1 is left playing with its callback running.
    lib.Close();
    state.closed = true;
    EXPECT_TRUE(state.returned.load());
    EXPECT_FALSE(state.sawClosed.load());
    EXPECT_TRUE(state.sawUnload.load());
    EXPECT_FALSE(lib.StillLoaded());
}
