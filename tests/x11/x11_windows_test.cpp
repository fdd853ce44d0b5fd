// The window services over windows of the X display: geometry and state,
// handles that are no window, monitors, and no display or a lost one.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "headless_monitors.h"
#include "headless_windows.h"
#include "monitor_api.h"
#include "own_server.h"
#include "qlplayer_host.h"
#include "window_api.h"
#include "window_pixels.h"
#include "x11_connection.h"
#include "x11_fixture.h"
#include "x11_windows.h"

// Runs Win32-style window, monitor and pixel calls against real X windows and compares the answers
// with known geometry. The fixture tests create windows through host and hand their ids to the
// calls as HWND values, so requests made directly on the host's connection are synced before the
// calls ask about them. The tests without a fixture change DISPLAY and mostly build an
// X11Connection with an X11Windows on top, which keeps a failed or broken connection apart from
// the one the process shares. One test needs that shared connection untouched and therefore runs
// again in a child process.
extern char** environ;

namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class X11WindowServices : public X11Fixture {};

// Each row makes a window with a 320 by 240 client area, brings it into the state its kind names
// and compares every geometry call with the row. A window counts as minimized when it is unmapped
// or hidden itself, and also when its parent is.
TEST_F(X11WindowServices, GeometryAndStateFollowTheWindow) {
    const int m = HeadlessWindows::kMinimizedPos;
    // Where a minimized window is reported to lie: a fixed place and size, whatever its real
    // position was.
    const RECT offScreen{m, m, m + HeadlessWindows::kMinimizedWidth, m + HeadlessWindows::kMinimizedHeight};
    enum Kind { kMapped, kUnmapped, kHidden, kInParent, kInUnmappedParent };
    struct Case {
        const char* name;
        Kind kind;
        int x, y, border;
        bool minimized;
        // The outer rectangle on the root, border included. With a border of 3 at (30, 40) the
        // width is 320 + 2 * 3 = 326, so right is 356, and bottom is 40 + 246 = 286.
        RECT window;
        // Where client point (0, 0) lands on the root, inside the border: (30, 40) with a border
        // of 3 gives (33, 43). For a child the parent's position is added: (10 + 5, 20 + 6) = (15,
        // 26).
        POINT origin;
    } cases[] = {
        {"mapped", kMapped, 100, 50, 0, false, {100, 50, 420, 290}, {100, 50}},
        {"border", kMapped, 30, 40, 3, false, {30, 40, 356, 286}, {33, 43}},
        {"unmapped", kUnmapped, 100, 50, 0, true, offScreen, {m, m}},
        {"hidden by the window manager", kHidden, 100, 50, 0, true, offScreen, {m, m}},
        // The parent lies at (10, 20) of the root.
        {"child of a hidden window", kInParent, 5, 6, 0, true, offScreen, {m, m}},
        {"child of an unmapped window", kInUnmappedParent, 5, 6, 0, true, offScreen, {m, m}},
        {"child", kInParent, 5, 6, 0, false, {15, 26, 335, 266}, {15, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window parent = 0;
        if (c.kind == kInParent || c.kind == kInUnmappedParent) {
            parent = host.Create(400, 300, c.kind == kInParent, 10, 20);
            // Two rows share this kind, and minimized tells them apart: the parent is hidden for
            // the first and shown for the last, while the child is mapped in both.
            if (c.kind == kInParent)
                host.SetHidden(parent, c.minimized);
        }
        const Window win = host.Create(320, 240, c.kind == kMapped || c.kind == kHidden || c.kind == kInParent, c.x,
                                       c.y, c.border, 24, parent);
        ASSERT_NE(win, 0u);
        // The child is mapped in its own right but stays unviewable because its parent is not
        // mapped, so looking at the child's own map request alone would give the wrong answer.
        if (c.kind == kInUnmappedParent) {
            XMapWindow(host.display(), win);
            XSync(host.display(), False);
        }
        if (c.kind == kHidden)
            host.SetHidden(win, true);
        const HWND h = XHost::Handle(win);
        RECT client{}, window{};
        POINT origin{0, 0};
        EXPECT_TRUE(IsWindow(h));
        EXPECT_EQ(IsIconic(h), c.minimized ? TRUE : FALSE);
        EXPECT_TRUE(GetClientRect(h, &client));
        // The client area is empty while minimized, although the outer rectangle keeps its fixed
        // size.
        EXPECT_TRUE(SameRect(client, c.minimized ? RECT{0, 0, 0, 0} : RECT{0, 0, 320, 240}));
        EXPECT_TRUE(GetWindowRect(h, &window));
        EXPECT_TRUE(SameRect(window, c.window))
            << window.left << "," << window.top << " " << window.right << "," << window.bottom;
        EXPECT_TRUE(ClientToScreen(h, &origin));
        EXPECT_EQ(origin.x, c.origin.x);
        EXPECT_EQ(origin.y, c.origin.y);
        // A minimized window lies on no monitor.
        EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL) == nullptr, c.minimized);
        // Destroying a parent takes its child along, so one call cleans up either kind of row.
        host.Destroy(parent ? parent : win);
    }
}

TEST_F(X11WindowServices, HandlesThatAreNoWindowFailCleanly) {
    Display* d = host.display();
    const Window gone = host.Create(64, 64);
    host.Destroy(gone);
    // Pixmaps and windows share one id space on the server, so this id is valid there and yet
    // names no window.
    const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), 16, 16, unsigned(DefaultDepth(d, 0)));
    XSync(d, False);
    // In order: a window already destroyed, a drawable that is no window, an id nothing was
    // created under, and a value wider than the 32 bits of an X id, which must not pass by being
    // cut down to its low half.
    const HWND handles[] = {XHost::Handle(gone), XHost::Handle(pixmap), reinterpret_cast<HWND>(uintptr_t(0x1FFFFFFF)),
                            reinterpret_cast<HWND>(uintptr_t(0x7FFFFFFFFFFFull))};
    for (HWND h : handles) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
        RECT r;
        POINT p{0, 0};
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(IsIconic(h));
        EXPECT_FALSE(GetClientRect(h, &r));
        EXPECT_FALSE(GetWindowRect(h, &r));
        EXPECT_FALSE(ClientToScreen(h, &p));
        EXPECT_FALSE(PostMessageA(h, 0x401, 1, 1));
        EXPECT_FALSE(InvalidateRect(h, nullptr, TRUE));
        EXPECT_FALSE(WindowPixels(h).Locked());
    }
    // A window without pixels (input only) is a window that cannot be drawn into.
    const Window input = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 32, 32, 0, 0, InputOnly, CopyFromParent, 0,
                                       nullptr);
    XMapWindow(d, input);
    XSync(d, False);
    // Being a window and having pixels are separate answers: IsWindow holds here while the lock
    // fails.
    EXPECT_TRUE(IsWindow(XHost::Handle(input)));
    EXPECT_FALSE(WindowPixels(XHost::Handle(input)).Locked());
    XFreePixmap(d, pixmap);
}

TEST_F(X11WindowServices, TheMonitorsAreTheDisplaysUntilTheHostSetsItsOwn) {
    Display* d = host.display();
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    // The test display is one screen, one monitor.
    const std::vector<RECT> list = HeadlessMonitors::Instance().List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(SameRect(list[0], RECT{0, 0, w, h}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), w);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), h);
    // Half of this window hangs over the right edge, from w - 32 to w + 32. The 32 columns still
    // on the screen are enough to place it on the monitor.
    const Window win = host.Create(64, 64, true, w - 32, 10);
    EXPECT_EQ(MonitorFromWindow(XHost::Handle(win), MONITOR_DEFAULTTONULL), HeadlessMonitors::HandleOf(0));

    // The host's list replaces the display's instead of adding to it. The screen width then is
    // that of the first monitor, 800, not the 1600 both span.
    const RECT two[] = {{0, 0, 800, 600}, {800, 0, 1600, 600}};
    ASSERT_EQ(QLW_SetMonitors(two, 2), 1);
    EXPECT_EQ(HeadlessMonitors::Instance().List().size(), 2u);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
}

// No display, or none where DISPLAY points: nothing opens and every call fails.
TEST(X11NoDisplay, NothingOpensAndCallsFail) {
    const char* values[] = {nullptr, "", ":4711"};
    const HWND h = reinterpret_cast<HWND>(uintptr_t(0x400001));
    for (const char* value : values) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
        // A new connection for each value, so that every round makes its own attempt under the
        // DISPLAY just set.
        X11Connection connection;
        X11Windows windows(connection);
        RECT r;
        EXPECT_FALSE(windows.Owns(h));
        EXPECT_FALSE(windows.Post(h, 0x401, 1, 1));
        EXPECT_FALSE(windows.ClientRect(h, &r));
        EXPECT_EQ(windows.LockPixels(h), nullptr);
        // Tried and Connected together tell an attempt that failed from one that was never made.
        EXPECT_TRUE(connection.Tried());
        EXPECT_FALSE(connection.Connected());
    }
}

// The process's own connection, never tried before: without a display it
// opens nothing, the default monitor stands and unknown handles fail. That
// leaves the process's connection tried and closed for good, so the test
// runs in a process of its own, whatever ran before it and runs after.
TEST(X11NoDisplay, TheProcessConnectionOpensNothingWithoutADisplay) {
    constexpr const char* kChild = "QL_TEST_FRESH_X11_PROCESS";
    // The first run takes this branch: it starts the same binary again with only this test
    // selected, and the variable sends that child past the branch to the real checks.
    if (!std::getenv(kChild)) {
        const std::string self = "/proc/self/exe";
        const std::string filter = "--gtest_filter=X11NoDisplay.TheProcessConnectionOpensNothingWithoutADisplay";
        const char* argv[] = {self.c_str(), filter.c_str(), nullptr};
        // Copied into a string because the pointer from getenv may not outlive the changes to the
        // environment below.
        const std::string savedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        setenv(kChild, "1", 1);
        unsetenv("DISPLAY");
        pid_t pid = 0;
        // The child gets the environment as it is at this call, marked and without DISPLAY. The
        // result is only asserted after the parent's variables are put back, since a failing
        // ASSERT returns at once.
        const int spawned = posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ);
        unsetenv(kChild);
        if (!savedDisplay.empty())
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child's checks reach this process only through its exit status, which is 0 when its
        // test passed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return;
    }
    // Guards the premise of the test: had anything in this process used the shared connection
    // already, the checks below would say nothing about a first attempt.
    ASSERT_FALSE(X11Connection::Instance().Tried());
    const HWND h = reinterpret_cast<HWND>(uintptr_t(0x400001));
    unsetenv("DISPLAY");
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessageA(h, 0x401, 1, 1));
    EXPECT_FALSE(X11Connection::Instance().Connected());
    const std::vector<RECT> list = HeadlessMonitors::Instance().List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(SameRect(list[0], RECT{0, 0, HeadlessMonitors::kDefaultWidth, HeadlessMonitors::kDefaultHeight}));
}

TEST(X11LostDisplay, AServerThatGoesAwayLeavesCallsFailingAndTheHostRunning) {
    OwnServer server;
    if (server.Name().empty())
        GTEST_SKIP() << "cannot start Xvfb";
    setenv("DISPLAY", server.Name().c_str(), 1);
    // The host's window outlives the host's connection.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(d, win);
    // Without this the server would destroy the window when d closes. Closing d early leaves the
    // connection under test as the one that breaks when the server stops.
    XSetCloseDownMode(d, RetainPermanent);
    XCloseDisplay(d);
    const HWND h = XHost::Handle(win);

    X11Connection connection;
    X11Windows windows(connection);
    ASSERT_TRUE(windows.Owns(h));
    {
        // The block ends the lease's scope while the server still runs, so the calls after the
        // stop start with no lease held here.
        auto lease = windows.LockPixels(h);
        ASSERT_NE(lease, nullptr);
        EXPECT_EQ(lease->width, 64);
    }
    server.Stop();
    RECT r;
    // Connected is asked after a call has gone to the stopped server. The calls that follow then
    // run on a connection already known to be lost, and must fail without ending the process.
    EXPECT_FALSE(windows.Owns(h));
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(windows.Post(h, 0x401, 1, 1));
    EXPECT_FALSE(windows.ClientRect(h, &r));
    EXPECT_EQ(windows.LockPixels(h), nullptr);
}

}  // namespace
