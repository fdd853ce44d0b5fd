// qlplay on a desktop: it plays into a window of its own, sized to the
// picture, and quits when the library's file-end message reaches the window,
// or when the window is closed from outside.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "wait_until.h"
#include "x11_fixture.h"

extern char** environ;

namespace {

// The top-level window titled name, or 0.
Window FindWindow(Display* d, const char* name) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title) {
            if (std::string(title) == name)
                found = children[i];
            XFree(title);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// qlplay ends by itself within timeout, with status 0; killed otherwise.
void ExpectCleanExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class X11QlPlay : public X11Fixture {};

TEST_F(X11QlPlay, PlaysInAWindowOfItsOwnAndQuitsAtTheFileEnd) {
    const int w = 176, h = 144;
    const std::string path = Record(w, h, 100);
    const std::string tool = std::string(QL_TEST_BIN_DIR) + "/qlplay";
    const char* argv[] = {tool.c_str(), "-q", "-n", path.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    Window win = 0;
    EXPECT_TRUE(WaitUntil([&] { return (win = FindWindow(host.display(), "qlplay")) != 0; }));
    // Sized to the picture, and showing it.
    double psnr = 0;
    EXPECT_TRUE(WaitUntil([&] {
        XWindowAttributes a;
        return win && XGetWindowAttributes(host.display(), win, &a) && a.width == w && a.height == h &&
               (psnr = BestPsnr(host.Grab(win, w, h))) > 30.0;
    })) << psnr;

    ExpectCleanExit(pid);
}

// A window closed by the window manager's close button (WM_DELETE_WINDOW)
// or destroyed by another client (xdotool windowclose) ends qlplay at once.
TEST_F(X11QlPlay, QuitsWhenItsWindowIsClosedFromOutside) {
    const std::string path = Record(176, 144, 1500);  // a minute
    const std::string tool = std::string(QL_TEST_BIN_DIR) + "/qlplay";
    enum class Close { kWmDelete, kDestroy };
    for (Close how : {Close::kWmDelete, Close::kDestroy}) {
        SCOPED_TRACE(how == Close::kWmDelete ? "WM_DELETE_WINDOW" : "destroyed");
        const char* argv[] = {tool.c_str(), "-q", "-n", path.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        Window win = 0;
        EXPECT_TRUE(WaitUntil([&] { return (win = FindWindow(host.display(), "qlplay")) != 0; }));
        // Playing: the window was sized to the picture.
        EXPECT_TRUE(WaitUntil([&] {
            XWindowAttributes a;
            return win && XGetWindowAttributes(host.display(), win, &a) && a.width == 176;
        }));
        if (how == Close::kWmDelete) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = win;
            ev.xclient.message_type = XInternAtom(host.display(), "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = long(XInternAtom(host.display(), "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(host.display(), win, False, NoEventMask, &ev);
        } else {
            XDestroyWindow(host.display(), win);
        }
        XSync(host.display(), False);

        ExpectCleanExit(pid, std::chrono::seconds(20));
        EXPECT_TRUE(WaitUntil([&] { return FindWindow(host.display(), "qlplay") == 0; }));
    }
}

}  // namespace
