// The GDI renderer over headless windows: pictures stretched over the client
// area from the window's outer corner, rows of any width, its objects freed
// after every picture, and the cases it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "display_fixture.h"
#include "gdi.h"
#include "gdi_render.h"
#include "support/xrgb_reference.h"
#include "support/yuv_picture.h"

namespace {

// Holds what the latest hook call saw, plus the number of calls. The port starts at -99, a value
// no test passes to Init, so a hook that never ran can't pass for one that reported its port.
struct HookLog {
    int calls = 0;
    int port = -99;
    bool wholeWindow = false;
    HWND window = nullptr;
};
// Global because the hook is a plain function with no argument to carry a test's own state; SetUp
// clears it so that counts don't run on from one test to the next.
HookLog g_hook;

// The context is looked up during the call, since the renderer holds no window context once Draw
// has returned.
void QL_CALL RecordHook(int nPort, HDC hDC) {
    ++g_hook.calls;
    g_hook.port = nPort;
    WindowDCInfo(hDC, &g_hook.window, &g_hook.wholeWindow);
}

std::vector<uint32_t> Reference(YuvPicture& pic) {
    return XrgbReference(pic.Y(), pic.U(), pic.V(), pic.Width(), pic.Height());
}

// Source index under the centre of destination pixel d, when s pixels are stretched over dd. From
// 352 to 704, d = 1 gives 3 * 352 / 1408 = 0 and d = 2 gives 5 * 352 / 1408 = 1. For d below dd
// the result stays below s.
int Nearest(int d, int s, int dd) { return int((int64_t(2 * d + 1) * s) / (2 * int64_t(dd))); }

class GdiRenderTest : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        g_hook = HookLog{};
    }
    // Runs after the test body, so its local renderers are already destroyed when the objects are
    // counted.
    void TearDown() override {
        EXPECT_EQ(LiveGdiObjects(), 0);
        DisplayFixture::TearDown();
    }
};

TEST_F(GdiRenderTest, StretchesTheWholePictureOverTheClientAreaFromTheOuterCorner) {
    const struct {
        int w, h;
        int cw, ch;
        bool frame;
        const char* what;
    } cases[] = {
        {352, 288, 704, 576, false, "scaled up"},
        // 350 x 3 bytes is no whole number of words: the rows are padded,
        // or every row would start 2 bytes early and the picture shear.
        {350, 288, 350, 288, false, "width 350"},
        {354, 290, 200, 150, false, "scaled down, odd row length"},
        {352, 288, 352, 288, true, "framed: the picture starts at the frame's corner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = MakeWindow(c.cw, c.ch, 0, 0, c.frame);
        YuvPicture pic(c.w, c.h);
        pic.FillPattern(7);
        GdiRender render;
        ASSERT_EQ(render.Init(3, w, 704, 576, RecordHook), 0);
        const RECT src{10, 10, 50, 50};  // ignored
        ASSERT_EQ(render.Draw(pic.Y(), pic.U(), pic.V(), c.w, c.h, &src), 0);
        const std::vector<uint32_t> ref = Reference(pic);
        const std::vector<uint32_t> px = Pixels(w);
        // Pixels are read back from the client area but drawn from the outer corner, so client
        // pixel (0, 0) shows the bitmap's pixel (offX, offY), and the last offX columns and offY
        // rows stay 0.
        const int offX = c.frame ? QLW_FRAME_BORDER : 0, offY = c.frame ? QLW_FRAME_BORDER + QLW_FRAME_CAPTION : 0;
        int wrong = 0;
        for (int y = 0; y < c.ch; ++y) {
            for (int x = 0; x < c.cw; ++x) {
                const int wx = x + offX, wy = y + offY;
                uint32_t want = 0;  // beyond the bitmap of client size: not drawn
                if (wx < c.cw && wy < c.ch)
                    want = ref[size_t(Nearest(wy, c.h, c.ch)) * c.w + Nearest(wx, c.w, c.cw)];
                // Mismatches are counted, not expected one by one: a bad stretch to 704 x 576
                // could otherwise report over 400,000 failures.
                wrong += px[size_t(y) * c.cw + x] != want;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(g_hook.port, 3);
        // The log isn't cleared between cases, but each case has its own window, so a match shows
        // that the hook ran for this one.
        EXPECT_EQ(g_hook.window, w);
        EXPECT_TRUE(g_hook.wholeWindow);
        EXPECT_EQ(render.Buffer().Stride() % 4, 0);
    }
}

TEST_F(GdiRenderTest, LeavesNoObjectsBehindAndReusesItsBufferWhileTheSizeStays) {
    HWND w = MakeWindow(704, 576);
    GdiRender render;
    ASSERT_EQ(render.Init(0, w, 704, 576, RecordHook), 0);
    YuvPicture small(352, 288), large(704, 576);
    small.FillPattern(1);
    large.FillPattern(2);
    const BYTE* buffers[2] = {};
    for (int i = 0; i < 100; ++i) {
        YuvPicture& pic = i < 50 ? small : large;
        ASSERT_EQ(render.Draw(pic.Y(), pic.U(), pic.V(), pic.Width(), pic.Height(), nullptr), 0);
        // One slot per picture size, filled by the first draw of that size; the 49 draws after it
        // must find the same address.
        const BYTE*& kept = buffers[i < 50 ? 0 : 1];
        if (!kept)
            kept = render.Buffer().Data();
        EXPECT_EQ(render.Buffer().Data(), kept) << i;
        EXPECT_EQ(LiveGdiObjects(), 0);
        EXPECT_EQ(LiveWindowDCs(), 0);
    }
    EXPECT_EQ(render.Buffer().Width(), 704);
    EXPECT_EQ(g_hook.calls, 100);
    // Picture and client area are both 704 x 576, so the stretch is one to one and the reference
    // compares directly.
    EXPECT_EQ(Pixels(w), Reference(large));
}

TEST_F(GdiRenderTest, RefusesMissingPlanesSizesAndWindows) {
    HWND w = MakeWindow(64, 48);
    // A known colour, so that a refused draw which still touched the window would show.
    QLW_FillWindow(w, 0x123456);
    YuvPicture pic(16, 16);
    pic.FillPattern(3);
    GdiRender render;
    ASSERT_EQ(render.Init(1, w, 0, 0, RecordHook), 0);
    const struct {
        const BYTE *y, *u, *v;
        int w, h;
    } cases[] = {
        {nullptr, pic.U(), pic.V(), 16, 16}, {pic.Y(), nullptr, pic.V(), 16, 16}, {pic.Y(), pic.U(), nullptr, 16, 16},
        {pic.Y(), pic.U(), pic.V(), 0, 16},  {pic.Y(), pic.U(), pic.V(), 16, -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render.Draw(c.y, c.u, c.v, c.w, c.h, nullptr), -1);
    EXPECT_EQ(g_hook.calls, 0);
    EXPECT_EQ(Pixel(w, 10, 10), 0x123456u);

    GdiRender orphan;
    // Init accepts a handle that belongs to no window; the refusal comes from Draw, whose other
    // arguments are valid here.
    ASSERT_EQ(orphan.Init(1, reinterpret_cast<HWND>(uintptr_t(0x51) << 32 | 0xFFFFFF), 0, 0, RecordHook), 0);
    EXPECT_EQ(orphan.Draw(pic.Y(), pic.U(), pic.V(), 16, 16, nullptr), -1);
    EXPECT_EQ(g_hook.calls, 0);
}

}  // namespace
