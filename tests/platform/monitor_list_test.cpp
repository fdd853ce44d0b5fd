// Where the monitor list comes from: the host's list once it sets one, else
// the window system's (asked once, at the first look), else the default.
#include <gtest/gtest.h>

#include <vector>

#include "headless_monitors.h"

namespace {

int g_asked = 0;
std::vector<RECT> g_system;
bool g_reachable = false;

bool FakeSystem(std::vector<RECT>* pRects) {
    ++g_asked;
    if (g_reachable)
        *pRects = g_system;
    return g_reachable;
}

bool SameList(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
            return false;
    }
    return true;
}

TEST(MonitorList, TheHostsListThenTheSystemsThenTheDefault) {
    const std::vector<RECT> byDefault{{0, 0, HeadlessMonitors::kDefaultWidth, HeadlessMonitors::kDefaultHeight}};
    const std::vector<RECT> two{{0, 0, 2560, 1440}, {-1280, 0, 0, 1024}};
    const std::vector<RECT> host{{0, 0, 800, 600}};
    struct Case {
        const char* name;
        bool reachable;
        std::vector<RECT> system;
        bool hostSetsFirst;
        std::vector<RECT> expected;
        int asked;
    } cases[] = {
        {"a window system", true, two, false, two, 1},
        {"none", false, {}, false, byDefault, 1},
        // A list the rules refuse (the primary not at (0, 0)) is not taken.
        {"a refused list", true, {{10, 0, 800, 600}}, false, byDefault, 1},
        {"the host first", true, two, true, host, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_asked = 0;
        g_reachable = c.reachable;
        g_system = c.system;
        HeadlessMonitors monitors(&FakeSystem);
        if (c.hostSetsFirst) {
            ASSERT_TRUE(monitors.Set(host));
        }
        EXPECT_TRUE(SameList(monitors.List(), c.expected));
        EXPECT_TRUE(SameList(monitors.List(), c.expected));
        EXPECT_EQ(g_asked, c.asked);
        // Taking the system's list is no change of the display.
        EXPECT_EQ(monitors.Generation(), c.hostSetsFirst ? 1u : 0u);
        // The host's list wins later too.
        ASSERT_TRUE(monitors.Set(host));
        EXPECT_TRUE(SameList(monitors.List(), host));
    }
}

}  // namespace
