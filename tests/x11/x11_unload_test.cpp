// Unloading the library while it draws into an X window: the players stop,
// the window's shared memory and the library's connection are let go, and
// the host goes on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/library_copy.h"
#include "wait_until.h"
#include "x11_fixture.h"

namespace {

// Open sockets of this process (an X connection is one).
int Sockets() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent* e = readdir(dir)) {
        struct stat st;
        if (e->d_name[0] != '.' && fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISSOCK(st.st_mode))
            ++n;
    }
    closedir(dir);
    return n;
}

// Shared memory segments mapped into this process.
int SharedSegments() {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        n += line.find("SYSV") != std::string::npos ? 1 : 0;
    return n;
}

class X11Unload : public X11Fixture {};

TEST_F(X11Unload, UnloadingWhileDrawingLetsTheDisplayGo) {
    const int w = 176, h = 144;
    const std::string path = Record(w, h, 250);
    ASSERT_TRUE(CopyFile(std::string(QL_TEST_MODULE_DIR) + "/libf264.so", dir.File("libf264.so")));
    const Window win = host.Create(w, h);
    ASSERT_NE(win, 0u);
    const int sockets = Sockets(), segments = SharedSegments();
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        LibraryCopy lib(dir, "libqlplayer.so");
        auto openFile = lib.Get<BOOL (*)(LONG, const char*)>("QL_PLAY_OpenFile");
        auto play = lib.Get<BOOL (*)(LONG, HWND)>("QL_PLAY_Play");
        ASSERT_TRUE(openFile && play);
        ASSERT_EQ(openFile(1, path.c_str()), 1);
        ASSERT_EQ(play(1, XHost::Handle(win)), 1);
        EXPECT_TRUE(WaitUntil([&] { return BestPsnr(host.Grab(win, w, h)) > 30.0; }));
        EXPECT_GT(SharedSegments(), segments);
        // Still playing.
        lib.Close();
        EXPECT_FALSE(lib.StillLoaded());
        EXPECT_EQ(Sockets(), sockets);
        EXPECT_EQ(SharedSegments(), segments);
        XWindowAttributes a;
        EXPECT_TRUE(XGetWindowAttributes(host.display(), win, &a));
    }
}

}  // namespace
