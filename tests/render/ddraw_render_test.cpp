// The DirectDraw renderer over headless windows and monitors: device and
// surface creation, pictures read back from the window, aspect keeping,
// offsets, monitors, lost surfaces and failures at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ddraw_render.h"
#include "direct_draw_surface7.h"
#include "display_fixture.h"
#include "support/yuv_picture.h"

namespace {

struct HookLog {
    int calls = 0;
    int port = -99;
    HWND window = nullptr;
};
HookLog g_hook;

void QL_CALL RecordHook(int nPort, HDC hDC) {
    ++g_hook.calls;
    g_hook.port = nPort;
    g_hook.window = WindowFromDC(hDC);
}

class DDrawRenderTest : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        g_hook = HookLog{};
    }

    std::unique_ptr<DDrawRender> Open(HWND w, int width = 352, int height = 288, int port = 7) {
        auto r = std::make_unique<DDrawRender>();
        EXPECT_EQ(r->Init(port, w, width, height, RecordHook), 0);
        return r;
    }

    static int Draw(DDrawRender& r, YuvPicture& pic, const RECT* src = nullptr) {
        return r.Draw(pic.Y(), pic.U(), pic.V(), pic.Width(), pic.Height(), src);
    }

    static uint64_t Blits() { return DirectDrawSystem::Instance().Blits(); }
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST_F(DDrawRenderTest, InitTakesTheFirstFormatTheDeviceAccepts) {
    struct Case {
        std::vector<DWORD> accepted;
        int result;
        DWORD fourcc;
        SurfaceConverter convert;
    } cases[] = {
        {{FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12}, 0, FOURCC_UYVY, yuv420_to_uyvy_mmx},
        {{FOURCC_YV12, FOURCC_YUY2}, 0, FOURCC_YUY2, yuv420_to_yuy2_mmx},
        {{FOURCC_YV12}, 0, FOURCC_YV12, yuv420_to_yv12},
        {{}, -4, 0, nullptr},
        // The software device offers only the layout it shows cheapest.
        {DirectDrawSystem::DefaultFourCCs(), 0, FOURCC_YV12, yuv420_to_yv12},
    };
    HWND w = MakeWindow(352, 288);
    for (const auto& c : cases) {
        DirectDrawSystem::Instance().SetFourCCs(c.accepted);
        DDrawRender r;
        EXPECT_EQ(r.Init(0, w, 352, 288, nullptr), c.result);
        EXPECT_EQ(r.OffscreenFourCC(), c.fourcc);
        if (c.result == 0) {
            EXPECT_EQ(r.Converter(), c.convert);
            EXPECT_TRUE(r.Ready());
            EXPECT_EQ(r.DisplayWidth(), 1920);
            EXPECT_EQ(r.DisplayHeight(), 1080);
        }
    }
}

TEST_F(DDrawRenderTest, InitFailingAtEachStepLeavesNothingOnceDeleted) {
    struct Case {
        const char* name;
        DDrawStep step;  // Count: a capability is missing instead
        DWORD caps, fxCaps;
        int result;
    } cases[] = {
        {"device", DDrawStep::Create, 0, 0, -1},
        {"cooperative level", DDrawStep::CooperativeLevel, 0, 0, -2},
        {"primary", DDrawStep::CreatePrimary, 0, 0, -3},
        {"caps", DDrawStep::GetCaps, 0, 0, -6},
        {"no blt", DDrawStep::Count, DDCAPS_BLTFOURCC, DirectDrawSystem::kAllFxCaps, -5},
        {"no fourcc blt", DDrawStep::Count, DDCAPS_BLT, DirectDrawSystem::kAllFxCaps, -5},
        {"no shrink x", DDrawStep::Count, DirectDrawSystem::kAllCaps,
         DirectDrawSystem::kAllFxCaps & ~DDFXCAPS_BLTSHRINKX, -5},
        {"no shrink y", DDrawStep::Count, DirectDrawSystem::kAllCaps,
         DirectDrawSystem::kAllFxCaps & ~DDFXCAPS_BLTSHRINKY, -5},
        {"no stretch x", DDrawStep::Count, DirectDrawSystem::kAllCaps,
         DirectDrawSystem::kAllFxCaps & ~DDFXCAPS_BLTSTRETCHX, -5},
        {"no stretch y", DDrawStep::Count, DirectDrawSystem::kAllCaps,
         DirectDrawSystem::kAllFxCaps & ~DDFXCAPS_BLTSTRETCHY, -5},
        {"off-screen", DDrawStep::CreateOffscreen, 0, 0, -4},
        {"clipper", DDrawStep::CreateClipper, 0, 0, -4},
        {"clipper window", DDrawStep::ClipperSetHWnd, 0, 0, -4},
        {"attach clipper", DDrawStep::SetClipper, 0, 0, -4},
    };
    HWND w = MakeWindow(352, 288);
    for (const auto& c : cases) {
        DirectDrawSystem& sys = DirectDrawSystem::Instance();
        sys.Reset();
        if (c.step == DDrawStep::Count)
            sys.SetCaps(c.caps, c.fxCaps);
        else
            sys.FailStep(c.step, DDERR_GENERIC, -1);
        auto r = std::make_unique<DDrawRender>();
        EXPECT_EQ(r->Init(0, w, 352, 288, nullptr), c.result) << c.name;
        r.reset();
        EXPECT_EQ(sys.LiveObjects(), 0) << c.name;
    }
}

TEST_F(DDrawRenderTest, ReleaseWithoutADeviceAndTwiceIsHarmless) {
    DDrawRender never;
    EXPECT_EQ(never.Release(), 0);
    EXPECT_EQ(never.Release(), 0);
    HWND w = MakeWindow(64, 64);
    auto r = Open(w);
    EXPECT_GT(DirectDrawSystem::Instance().LiveObjects(), 0);
    EXPECT_EQ(r->Release(), 0);
    EXPECT_EQ(r->Release(), 0);
    EXPECT_EQ(DirectDrawSystem::Instance().LiveObjects(), 0);
}

TEST_F(DDrawRenderTest, PictureReadsBackWithTheConverterColours) {
    // Every surface format: the window shows the quadrants, stretched twice
    // over, in the colours of the RGB arithmetic; then the hook runs with the
    // port and a context of the window.
    for (DWORD fourcc : {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12}) {
        DirectDrawSystem::Instance().SetFourCCs({fourcc});
        HWND w = MakeWindow(704, 576);
        // Made for 704 x 576: the first picture re-creates it at 352 x 288.
        auto r = Open(w, 704, 576, 7);
        YuvPicture pic = Quadrants(352, 288);
        g_hook = HookLog{};
        EXPECT_EQ(Draw(*r, pic), 0);
        EXPECT_EQ(r->OffscreenFourCC(), fourcc);
        const struct {
            int x, y;
            uint32_t xrgb;
        } points[] = {
            {0, 0, kBrown.xrgb},    {176, 144, kBrown.xrgb}, {351, 287, kBrown.xrgb},
            {352, 0, kRed.xrgb},    {703, 287, kRed.xrgb},   {0, 288, kGrey.xrgb},
            {351, 575, kGrey.xrgb}, {352, 288, kWhite.xrgb}, {703, 575, kWhite.xrgb},
        };
        for (const auto& p : points)
            EXPECT_EQ(Pixel(w, p.x, p.y), p.xrgb) << std::hex << fourcc << std::dec << " at " << p.x << "," << p.y;
        EXPECT_EQ(g_hook.calls, 1);
        EXPECT_EQ(g_hook.port, 7);
        EXPECT_EQ(g_hook.window, w);
    }
}

TEST_F(DDrawRenderTest, KeepAspectDestinationRectangles) {
    struct Case {
        int picW, picH;
        int x, y, cw, ch;  // window position and client size on the primary
        RECT dest;
    } cases[] = {
        {704, 576, 0, 0, 1280, 720, {200, 0, 1080, 720}},
        {704, 576, 0, 0, 352, 400, {0, 56, 352, 344}},
        {352, 288, 100, 50, 640, 480, {127, 50, 713, 530}},
        {352, 288, 0, 0, 704, 576, {0, 0, 704, 576}},  // same ratio: the client area
        {352, 288, 10, 20, 0, 0, {10, 20, 10, 20}},    // empty client away from the corner
    };
    for (const auto& c : cases) {
        HWND w = MakeWindow(c.cw, c.ch, c.x, c.y);
        QLW_FillWindow(w, 0x123456);
        auto r = Open(w, c.picW, c.picH);
        BYTE on = 1;
        r->SetParam(DDrawRender::kParamKeepAspect, &on);
        YuvPicture pic(c.picW, c.picH);
        pic.Fill(kGrey.y, kGrey.u, kGrey.v);
        EXPECT_EQ(Draw(*r, pic), 0);
        EXPECT_TRUE(SameRect(r->DestRect(), c.dest))
            << c.picW << "x" << c.picH << " in " << c.cw << "x" << c.ch << ": " << r->DestRect().left << ","
            << r->DestRect().top << "," << r->DestRect().right << "," << r->DestRect().bottom;
        // The bars beside the picture keep what the window had.
        if (c.dest.left > c.x) {
            EXPECT_EQ(Pixel(w, 0, c.ch / 2), 0x123456u);
            EXPECT_EQ(Pixel(w, c.dest.left - c.x, c.ch / 2), kGrey.xrgb);
        }
        if (c.dest.top > c.y) {
            EXPECT_EQ(Pixel(w, c.cw / 2, 0), 0x123456u);
            EXPECT_EQ(Pixel(w, c.cw / 2, c.dest.top - c.y), kGrey.xrgb);
        }
    }
}

TEST_F(DDrawRenderTest, MinimizedAndZeroSizeWindowsDrawNothingAndSkipTheHook) {
    YuvPicture pic = Quadrants(352, 288);
    struct Case {
        const char* name;
        int cw, ch;
        bool minimized;
    } cases[] = {
        {"minimized", 352, 288, true},
        {"zero size at the monitor's corner", 0, 0, false},
    };
    for (const auto& c : cases) {
        HWND w = MakeWindow(c.cw, c.ch);
        QLW_SetMinimized(w, c.minimized);
        auto r = Open(w);
        g_hook = HookLog{};
        uint64_t blits = Blits();
        EXPECT_EQ(Draw(*r, pic), 0) << c.name;
        EXPECT_EQ(Blits(), blits) << c.name;
        EXPECT_EQ(g_hook.calls, 0) << c.name;
        EXPECT_TRUE(r->Ready()) << c.name;
    }
}

TEST_F(DDrawRenderTest, NullPlanesOrNoSizeDrawNothingButCallTheHook) {
    HWND w = MakeWindow(352, 288);
    auto r = Open(w);
    YuvPicture pic = Quadrants(352, 288);
    uint64_t blits = Blits();
    EXPECT_EQ(r->Draw(nullptr, pic.U(), pic.V(), 352, 288, nullptr), 0);
    EXPECT_EQ(r->Draw(pic.Y(), pic.U(), nullptr, 352, 288, nullptr), 0);
    EXPECT_EQ(r->Draw(pic.Y(), pic.U(), pic.V(), 0, 288, nullptr), 0);
    EXPECT_EQ(r->Draw(pic.Y(), pic.U(), pic.V(), 352, -1, nullptr), 0);
    EXPECT_EQ(Blits(), blits);
    EXPECT_EQ(g_hook.calls, 4);
    EXPECT_EQ(Pixel(w, 10, 10), 0u);
}

TEST_F(DDrawRenderTest, WindowMovedToAnotherMonitorGetsThatMonitorsDevice) {
    // A second, smaller monitor right of the primary.
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}});
    HWND w = MakeWindow(352, 288, 100, 100);
    auto r = Open(w);
    YuvPicture pic = Quadrants(352, 288);
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(r->OriginX(), 0);
    EXPECT_EQ(r->DisplayWidth(), 1920);

    QLW_FillWindow(w, 0x123456);
    QLW_SetWindowPos(w, 2000, 100);
    g_hook = HookLog{};
    uint64_t blits = Blits();
    EXPECT_EQ(Draw(*r, pic), 0);  // re-created for the new monitor, nothing drawn
    EXPECT_EQ(Blits(), blits);
    EXPECT_EQ(g_hook.calls, 0);
    EXPECT_EQ(Pixel(w, 0, 0), 0x123456u);
    EXPECT_EQ(r->OriginX(), 1920);
    EXPECT_EQ(r->DisplayWidth(), 1280);
    EXPECT_EQ(r->DisplayHeight(), 1024);

    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(g_hook.calls, 1);
    EXPECT_EQ(Pixel(w, 0, 0), kBrown.xrgb);
    EXPECT_EQ(Pixel(w, 351, 287), kWhite.xrgb);
    EXPECT_TRUE(SameRect(r->ClientRectOnMonitor(), RECT{80, 100, 432, 388}));
}

TEST_F(DDrawRenderTest, MonitorsLeftOfAndAboveThePrimaryGetTheirOwnOrigin) {
    // Sizes differ from the primary's: the origin is each monitor's corner.
    // A window wholly left of and above the primary has a window rectangle
    // with every edge negative, and is drawn all the same.
    struct Case {
        RECT monitor;
        int x, y;  // window position on it
    } cases[] = {
        {{-1280, 0, 0, 1024}, -1000, 100},
        {{0, -768, 1024, 0}, 100, -700},
        {{-1024, -768, 0, 0}, -900, -600},
    };
    YuvPicture pic = Quadrants(352, 288);
    for (const auto& c : cases) {
        UseMonitors({RECT{0, 0, 1920, 1080}, c.monitor});
        HWND w = MakeWindow(352, 288, c.x, c.y, true);
        auto r = Open(w);
        EXPECT_EQ(r->OriginX(), c.monitor.left);
        EXPECT_EQ(r->OriginY(), c.monitor.top);
        EXPECT_EQ(r->DisplayWidth(), c.monitor.right - c.monitor.left);
        EXPECT_EQ(Draw(*r, pic), 0);
        EXPECT_EQ(Pixel(w, 0, 0), kBrown.xrgb) << c.monitor.left << "," << c.monitor.top;
        EXPECT_EQ(Pixel(w, 351, 287), kWhite.xrgb) << c.monitor.left << "," << c.monitor.top;
    }
}

TEST_F(DDrawRenderTest, TwoWindowsOnTwoMonitorsEachGetTheirMonitorsDevice) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}});
    HWND a = MakeWindow(352, 288, 10, 10), b = MakeWindow(352, 288, 2000, 10);
    auto ra = Open(a, 352, 288, 1), rb = Open(b, 352, 288, 2);
    EXPECT_EQ(ra->DisplayWidth(), 1920);
    EXPECT_EQ(rb->DisplayWidth(), 1280);
    EXPECT_EQ(rb->OriginX(), 1920);
    YuvPicture pic = Quadrants(352, 288);
    EXPECT_EQ(Draw(*ra, pic), 0);
    EXPECT_EQ(Draw(*rb, pic), 0);
    EXPECT_EQ(Pixel(a, 351, 0), kRed.xrgb);
    EXPECT_EQ(Pixel(b, 351, 0), kRed.xrgb);
}

TEST_F(DDrawRenderTest, LostSurfacesCostOnePictureAndAWrongModeMakesANewDevice) {
    HWND w = MakeWindow(352, 288, 100, 100);
    auto r = Open(w);
    YuvPicture pic = Quadrants(352, 288);
    ASSERT_EQ(Draw(*r, pic), 0);

    // Lost, same mode: restored in place; this picture is skipped.
    DirectDrawSystem::Instance().LoseSurfaces();
    QLW_FillWindow(w, 0x123456);
    g_hook = HookLog{};
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(Pixel(w, 0, 0), 0x123456u);
    EXPECT_EQ(g_hook.calls, 0);
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(Pixel(w, 0, 0), kBrown.xrgb);

    // The primary monitor changes its mode: the primary surface cannot be
    // restored, so the device is made anew for the new mode.
    UseMonitors({RECT{0, 0, 1280, 720}});
    QLW_FillWindow(w, 0x123456);
    g_hook = HookLog{};
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(g_hook.calls, 0);
    EXPECT_EQ(Pixel(w, 0, 0), 0x123456u);
    EXPECT_EQ(r->DisplayWidth(), 1280);
    EXPECT_EQ(r->DisplayHeight(), 720);
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(Pixel(w, 0, 0), kBrown.xrgb);
    EXPECT_EQ(g_hook.calls, 1);

    // A surface lost at the blit: the device's answer, the hook, and both
    // surfaces restored for the next picture.
    DirectDrawSystem::Instance().FailStep(DDrawStep::Blt, DDERR_SURFACELOST);
    EXPECT_EQ(Draw(*r, pic), DDERR_SURFACELOST);
    EXPECT_EQ(g_hook.calls, 2);
    EXPECT_EQ(Draw(*r, pic), 0);
}

TEST_F(DDrawRenderTest, FailedRecreationReturnsMinusOneAndTheNextDrawTriesAgain) {
    HWND w = MakeWindow(352, 288);
    auto r = Open(w);
    YuvPicture pic = Quadrants(176, 144);
    DirectDrawSystem::Instance().FailStep(DDrawStep::CreatePrimary, DDERR_GENERIC);
    EXPECT_EQ(Draw(*r, pic), -1);
    EXPECT_FALSE(r->Ready());
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_TRUE(r->Ready());
    EXPECT_EQ(Pixel(w, 0, 0), kBrown.xrgb);
}

TEST_F(DDrawRenderTest, FailedBlitIsReportedAndTheHookStillRuns) {
    HWND w = MakeWindow(352, 288);
    auto r = Open(w);
    YuvPicture pic = Quadrants(352, 288);
    const RECT outside{300, 200, 400, 300}, inverted{100, 100, 50, 200};
    struct Case {
        const char* name;
        const RECT* src;
        HRESULT fail;
        HRESULT result;
    } cases[] = {
        {"source beyond the picture", &outside, DD_OK, DDERR_INVALIDRECT},
        {"inverted source", &inverted, DD_OK, DDERR_INVALIDRECT},
        {"device refuses", nullptr, DDERR_GENERIC, DDERR_GENERIC},
    };
    for (const auto& c : cases) {
        if (c.fail != DD_OK)
            DirectDrawSystem::Instance().FailStep(DDrawStep::Blt, c.fail);
        g_hook = HookLog{};
        EXPECT_EQ(Draw(*r, pic, c.src), c.result) << c.name;
        EXPECT_EQ(g_hook.calls, 1) << c.name;
    }
    // A failed lock skips the picture without the hook.
    DirectDrawSystem::Instance().FailStep(DDrawStep::Lock, DDERR_GENERIC);
    g_hook = HookLog{};
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(g_hook.calls, 0);
    // A source rectangle inside the picture is stretched over the window.
    const RECT quarter{176, 144, 352, 288};
    EXPECT_EQ(Draw(*r, pic, &quarter), 0);
    EXPECT_EQ(Pixel(w, 0, 0), kWhite.xrgb);
    EXPECT_EQ(Pixel(w, 351, 287), kWhite.xrgb);
}

TEST_F(DDrawRenderTest, EdgeOffsetsMoveTheDestinationAndEraseOnlyWhenTheyChange) {
    HWND w = MakeWindow(352, 288);
    auto r = Open(w);
    YuvPicture pic = Quadrants(352, 288);
    auto adjust = [&](int32_t e, int32_t dl, int32_t db, int32_t dr, int32_t dt) {
        int32_t v[5] = {e, dl, db, dr, dt};
        r->SetParam(DDrawRender::kParamAdjust, v);
    };
    // {1, 10, 0, 0, 0} twice: the left edge 20 pixels right, and the window
    // erased before the blit.
    QLW_FillWindow(w, 0x123456);
    adjust(1, 10, 0, 0, 0);
    adjust(1, 10, 0, 0, 0);
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_TRUE(SameRect(r->DestRect(), RECT{20, 0, 352, 288}));
    EXPECT_EQ(Pixel(w, 19, 100), 0u);  // erased
    EXPECT_EQ(Pixel(w, 20, 0), kBrown.xrgb);
    // Switching the same offsets on again changes nothing and erases nothing.
    QLW_FillWindow(w, 0x123456);
    adjust(1, 0, 0, 0, 0);
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_TRUE(SameRect(r->DestRect(), RECT{20, 0, 352, 288}));
    EXPECT_EQ(Pixel(w, 19, 100), 0x123456u);
    // Enable 0: the client rectangle again, without erasing.
    adjust(0, 0, 0, 0, 0);
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_TRUE(SameRect(r->DestRect(), RECT{0, 0, 352, 288}));
    // All four edges, in the record's order: left, bottom, right, top.
    adjust(1, 1, -2, -3, 4);
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_TRUE(SameRect(r->DestRect(), RECT{1, 4, 349, 286}));
    adjust(0, 0, 0, 0, 0);

    // Offsets without bound: they saturate, and a rectangle they would turn
    // inside out is drawn empty instead of refused.
    for (int i = 0; i < 100; ++i)
        adjust(1, 0x7FFFFFF0, 0x7FFFFFF0, -0x7FFFFFF0, -0x7FFFFFF0);
    g_hook = HookLog{};
    EXPECT_EQ(Draw(*r, pic), 0);
    const RECT& d = r->DestRect();
    EXPECT_LE(d.left, d.right);
    EXPECT_LE(d.top, d.bottom);
    EXPECT_EQ(d.left, DDrawRender::kAdjustLimit);
    EXPECT_EQ(g_hook.calls, 1);
}

TEST_F(DDrawRenderTest, WaitAndAspectBytesAndIgnoredParameters) {
    HWND w = MakeWindow(352, 288);
    auto r = Open(w);
    YuvPicture pic = Quadrants(352, 288);
    DirectDrawSystem& sys = DirectDrawSystem::Instance();
    BYTE one = 1, two = 2;
    r->SetParam(DDrawRender::kParamWaitVBlank, &one);
    uint64_t waits = sys.VBlankWaits();
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(sys.VBlankWaits(), waits + 1);
    r->SetParam(DDrawRender::kParamWaitVBlank, &two);  // not 1: off
    EXPECT_EQ(Draw(*r, pic), 0);
    EXPECT_EQ(sys.VBlankWaits(), waits + 1);

    // Keep aspect with byte 2 is off; so are unknown types and null values.
    HWND wide = MakeWindow(704, 288);
    auto rw = Open(wide);
    rw->SetParam(DDrawRender::kParamKeepAspect, &one);
    rw->SetParam(DDrawRender::kParamKeepAspect, &two);
    rw->SetParam(DDrawRender::kParamKeepAspect, nullptr);
    rw->SetParam(DDrawRender::kParamWaitVBlank, nullptr);
    int32_t junk[5] = {1, 5, 5, 5, 5};
    rw->SetParam(3, junk);
    rw->SetParam(DDrawRender::kParamAdjust, nullptr);
    EXPECT_EQ(Draw(*rw, pic), 0);
    EXPECT_TRUE(SameRect(rw->DestRect(), RECT{0, 0, 704, 288}));
    EXPECT_EQ(sys.VBlankWaits(), waits + 1);
}

TEST_F(DDrawRenderTest, SurfaceBiggerThanAnOddPictureGetsOnlyThePicture) {
    // A device that rounds surfaces up to 16: a 351 x 287 picture fills
    // 351 x 287 of a 352 x 288 surface. Each plane lies in a buffer of exactly
    // its size, so reading a row or column past the picture is caught.
    DirectDrawSystem::Instance().SetSurfaceGranularity(16);
    YuvPicture pic = Quadrants(351, 287);
    std::vector<uint8_t> y(pic.Y(), pic.Y() + 351 * 287), u(pic.U(), pic.U() + 175 * 143),
        v(pic.V(), pic.V() + 175 * 143);
    for (DWORD fourcc : {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12}) {
        DirectDrawSystem::Instance().SetFourCCs({fourcc});
        HWND w = MakeWindow(352, 288);
        auto r = Open(w, 351, 287);
        const RECT whole{0, 0, 351, 287};
        EXPECT_EQ(r->Draw(y.data(), u.data(), v.data(), 351, 287, &whole), 0);
        EXPECT_EQ(Pixel(w, 0, 0), kBrown.xrgb);
        EXPECT_EQ(Pixel(w, 351, 287), kWhite.xrgb);
    }
}

TEST_F(DDrawRenderTest, EveryLayoutShowsTheSamePixels) {
    // Whichever layout the device offers, the window shows the same pixels as
    // through a "UYVY" surface: shrunk (to half size, also from an odd
    // column), unscaled, enlarged, to odd sizes, with the aspect kept.
    struct Case {
        int pw, ph;  // picture
        int ww, wh;  // window
        RECT src;    // all zero: the whole picture
        bool keepAspect;
    } cases[] = {
        {704, 576, 352, 288, {}, false},
        {704, 576, 351, 288, {2, 0, 704, 576}, false},
        {704, 576, 352, 288, {1, 0, 703, 576}, false},
        {704, 576, 351, 287, {3, 1, 704, 575}, false},
        {704, 576, 704, 576, {}, false},
        {704, 576, 1280, 720, {}, true},
        {704, 576, 470, 384, {}, false},
        {352, 288, 176, 144, {}, false},
        {90, 62, 45, 31, {}, false},
        {91, 62, 45, 31, {}, false},
        {91, 62, 200, 100, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " to " << c.ww << "x" << c.wh);
        YuvPicture pic(c.pw, c.ph);
        pic.FillPattern(unsigned(c.pw + c.ww));
        const RECT* src = c.src.right > 0 ? &c.src : nullptr;
        std::vector<uint32_t> want;
        for (DWORD fourcc : {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12}) {
            DirectDrawSystem::Instance().SetFourCCs({fourcc});
            HWND w = MakeWindow(c.ww, c.wh);
            auto r = Open(w, c.pw, c.ph);
            BYTE keep = c.keepAspect ? 1 : 0;
            r->SetParam(DDrawRender::kParamKeepAspect, &keep);
            ASSERT_EQ(Draw(*r, pic, src), 0);
            ASSERT_EQ(r->OffscreenFourCC(), fourcc);
            const std::vector<uint32_t> shown = Pixels(w);
            if (want.empty()) {
                want = shown;
                continue;
            }
            ASSERT_EQ(shown.size(), want.size());
            const auto at = std::mismatch(shown.begin(), shown.end(), want.begin()).first - shown.begin();
            EXPECT_EQ(size_t(at), shown.size()) << std::hex << fourcc << std::dec << " differs at pixel " << at;
        }
    }
}
