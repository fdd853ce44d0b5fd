// A draw callback that calls the display exports while the port plays, with
// a host thread calling them too: nothing waits on a lock the other side
// holds, the port keeps drawing and it stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "direct_draw_system.h"
#include "globals.h"
#include "module_folder.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "wait_until.h"

namespace {

struct HookHost {
    LONG port = 0;
    LONG displayType = 1;
    HWND region = nullptr;
    std::atomic<int> draws{0};
    std::atomic<int> calls{0};

    static void QL_CALL OnDraw(LONG port, HDC, void* user) {
        auto* h = static_cast<HookHost*>(user);
        ++h->draws;
        // A redraw made from the hook runs the hook again: one call deep.
        static thread_local bool inside = false;
        if (inside)
            return;
        inside = true;
        BYTE on = 1;
        RECT rc{0, 0, 32, 32};
        switch (h->calls++ % 5) {
        case 0:
            QL_PLAY_SetParam(port, QL_PARAM_KEEP_ASPECT, &on);
            break;
        case 1:
            QL_PLAY_RefreshPlay(port);
            break;
        case 2:
            QL_PLAY_RefreshPlayEx(port, 1);
            break;
        case 3:
            QL_PLAY_SetDisplayType(port, h->displayType);
            break;
        default:
            QL_PLAY_SetDisplayRegion(port, 1, &rc, h->region, 1);
            break;
        }
        inside = false;
    }
};

TEST(DrawHookExports, TheHookCallsTheDisplayExportsInEachDisplayType) {
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    DirectDrawSystem::Instance().Reset();
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 250;
    const SampleRecording rec = SampleRecording::MakeFd(p);
    TempDir dir;
    const std::string path = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    HWND window = QLW_CreateWindow(p.width, p.height, FALSE, FALSE);
    HWND region = QLW_CreateWindow(32, 32, FALSE, FALSE);

    for (const LONG type : {1, 2}) {
        SCOPED_TRACE(type);
        const LONG port = 6;
        HookHost host;
        host.port = port;
        host.displayType = type;
        host.region = region;
        ASSERT_EQ(QL_PLAY_OpenFile(port, path.c_str()), 1);
        ASSERT_EQ(QL_PLAY_SetDisplayType(port, type), 1);
        ASSERT_EQ(QL_PLAY_RigisterDrawFun(port, &HookHost::OnDraw, &host), 1);
        ASSERT_EQ(QL_PLAY_Play(port, window), 1);
        // The host's own thread takes the port lock over and over meanwhile.
        std::atomic<bool> stop{false};
        std::thread other([&] {
            BYTE off = 0;
            while (!stop) {
                QL_PLAY_SetParam(port, QL_PARAM_WAIT_VBLANK, &off);
                QL_PLAY_SetDisplayType(port, type);
                std::this_thread::yield();
            }
        });
        const bool drew = WaitUntil([&] { return host.calls.load() >= 40; });
        stop = true;
        MustFinish("the host thread", [&] { other.join(); });
        EXPECT_TRUE(drew) << host.calls.load() << " hook calls, " << host.draws.load() << " draws";
        MustFinish("Stop", [&] { EXPECT_EQ(QL_PLAY_Stop(port), 1); });
        EXPECT_EQ(QL_PLAY_CloseFile(port), 1);
        EXPECT_EQ(QL_PLAY_RigisterDrawFun(port, nullptr, nullptr), 1);
    }
    QLW_DestroyWindow(window);
    QLW_DestroyWindow(region);
}

// The host stops the port while its hook is about to call a port-locked
// export: the stop holds the port lock and waits for the clock's tick, so
// the hook's call gives up (and fails) instead of waiting for the stop.
struct StoppingHook {
    std::atomic<bool> armed{false};
    std::atomic<int> entered{0};
    std::atomic<int> result{-1};

    static void QL_CALL OnDraw(LONG port, HDC, void* user) {
        auto* h = static_cast<StoppingHook*>(user);
        if (!h->armed || h->entered++ > 0)
            return;
        // Long enough for the host's Stop to take the port lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        BYTE on = 1;
        h->result = QL_PLAY_SetParam(port, QL_PARAM_KEEP_ASPECT, &on);
    }
};

TEST(DrawHookExports, AStopDuringTheHookEndsAndTheHooksCallFails) {
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    DirectDrawSystem::Instance().Reset();
    const SampleRecording rec = SampleRecording::MakeFd(SmallRecordingParams(250, false));
    TempDir dir;
    const std::string path = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    HWND window = QLW_CreateWindow(176, 144, FALSE, FALSE);
    const LONG port = 7;
    StoppingHook hook;
    ASSERT_EQ(QL_PLAY_OpenFile(port, path.c_str()), 1);
    ASSERT_EQ(QL_PLAY_RigisterDrawFun(port, &StoppingHook::OnDraw, &hook), 1);
    ASSERT_EQ(QL_PLAY_Play(port, window), 1);
    ASSERT_TRUE(WaitUntil([&] { return QL_PLAY_GetPlayedFrames(port) >= 3; }));
    hook.armed = true;
    ASSERT_TRUE(WaitUntil([&] { return hook.entered.load() > 0; }));
    MustFinish("Stop", [&] { EXPECT_EQ(QL_PLAY_Stop(port), 1); });
    EXPECT_EQ(hook.result.load(), 0);
    EXPECT_EQ(QL_PLAY_CloseFile(port), 1);
    EXPECT_EQ(QL_PLAY_RigisterDrawFun(port, nullptr, nullptr), 1);
    QLW_DestroyWindow(window);
}

}  // namespace
