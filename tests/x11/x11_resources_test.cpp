// What the library holds on the X server for a window it draws into (the
// shared memory of its buffer, attached on both sides, and its drawing
// context) is let go once no port draws into the window any more, and once
// the window is destroyed, even while its port only pauses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "wait_until.h"
#include "x11_fixture.h"
#include "x11_windows.h"

namespace {

// Shared memory segments this process made that still exist: a segment
// lives while the process or the X server has it attached.
int SegmentsMade() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the column names
    int n = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        if (fields >> key >> id >> perms >> size >> creator && creator == getpid())
            ++n;
    }
    return n;
}

class X11Resources : public X11Fixture {
protected:
    static constexpr int w = 176, h = 144;

    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped())
            return;
        path = Record(w, h, 250);
        base = SegmentsMade();
    }
    // Plays on port into win until a picture shows, in shared memory.
    void PlayInto(LONG port, Window win) {
        ASSERT_EQ(QL_PLAY_OpenFile(port, path.c_str()), 1);
        ASSERT_EQ(QL_PLAY_Play(port, XHost::Handle(win)), 1);
        ASSERT_TRUE(WaitUntil([&] { return BestPsnr(host.Grab(win, w, h)) > 30.0; }));
        ASSERT_TRUE(X11Windows::Instance().SharedBuffer(XHost::Handle(win)));
    }
    void StopPort(LONG port) {
        EXPECT_EQ(QL_PLAY_Stop(port), 1);
        EXPECT_EQ(QL_PLAY_CloseFile(port), 1);
    }

    std::string path;
    int base = 0;
};

TEST_F(X11Resources, AStoppedPortLeavesNothingOfItsWindowBehind) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const Window win = host.Create(w, h);
        ASSERT_NE(win, 0u);
        PlayInto(1, win);
        EXPECT_EQ(SegmentsMade(), base + 1);
        StopPort(1);
        EXPECT_EQ(SegmentsMade(), base);
        EXPECT_FALSE(X11Windows::Instance().SharedBuffer(XHost::Handle(win)));
        host.Destroy(win);
    }
}

TEST_F(X11Resources, AWindowNoLongerDrawnIntoIsLetGoWhileThePortPlaysOn) {
    const Window main = host.Create(w, h, true, 0, 0);
    const Window region = host.Create(w / 2, h / 2, true, 200, 0);
    ASSERT_NE(main, 0u);
    ASSERT_NE(region, 0u);
    PlayInto(1, main);
    RECT quarter{0, 0, w / 2, h / 2};
    ASSERT_EQ(QL_PLAY_SetDisplayRegion(1, 1, &quarter, XHost::Handle(region), 1), 1);
    EXPECT_TRUE(WaitUntil([&] { return X11Windows::Instance().SharedBuffer(XHost::Handle(region)); }));
    EXPECT_EQ(SegmentsMade(), base + 2);
    ASSERT_EQ(QL_PLAY_SetDisplayRegion(1, 1, nullptr, nullptr, 0), 1);
    EXPECT_EQ(SegmentsMade(), base + 1);
    EXPECT_FALSE(X11Windows::Instance().SharedBuffer(XHost::Handle(region)));
    // The main window is still drawn into, from its own buffer.
    const DWORD played = QL_PLAY_GetPlayedFrames(1);
    EXPECT_TRUE(WaitUntil([&] { return QL_PLAY_GetPlayedFrames(1) >= played + 5; }));
    EXPECT_TRUE(X11Windows::Instance().SharedBuffer(XHost::Handle(main)));
    EXPECT_EQ(SegmentsMade(), base + 1);
    StopPort(1);
    EXPECT_EQ(SegmentsMade(), base);
}

TEST_F(X11Resources, ADestroyedWindowIsLetGoWhileItsPortIsPaused) {
    const Window paused = host.Create(w, h, true, 0, 0);
    const Window playing = host.Create(w, h, true, 200, 0);
    ASSERT_NE(paused, 0u);
    ASSERT_NE(playing, 0u);
    PlayInto(1, paused);
    ASSERT_EQ(QL_PLAY_Pause(1, 1), 1);
    PlayInto(2, playing);
    EXPECT_EQ(SegmentsMade(), base + 2);
    // Nothing draws into the paused port's window when it goes; the server
    // says so, and the other port's next draw hears it.
    host.Destroy(paused);
    EXPECT_TRUE(WaitUntil([&] { return SegmentsMade() == base + 1; }));
    EXPECT_FALSE(X11Windows::Instance().SharedBuffer(XHost::Handle(paused)));
    StopPort(1);
    StopPort(2);
    EXPECT_EQ(SegmentsMade(), base);
}

}  // namespace
