// The headless monitors and the software DirectDraw under the renderer:
// enumeration, devices per monitor, surfaces and their formats, locking,
// blit rectangles, stretching and clipping into windows, lost surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "direct_draw7.h"
#include "direct_draw_clipper.h"
#include "direct_draw_surface7.h"
#include "display_fixture.h"
#include "monitor_api.h"
#include "picture_converters.h"

namespace {

DDSURFACEDESC2 Desc() {
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    return d;
}

DDSURFACEDESC2 OffscreenDesc(DWORD fourcc, int w, int h) {
    DDSURFACEDESC2 d = Desc();
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    d.dwWidth = DWORD(w);
    d.dwHeight = DWORD(h);
    d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = fourcc;
    return d;
}

// A device with its primary surface bound to a window.
struct Screen {
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7* primary = nullptr;
    IDirectDrawClipper* clipper = nullptr;

    explicit Screen(HWND w, const GUID* guid = nullptr) {
        EXPECT_EQ(DirectDrawCreateEx(guid, &dd), DD_OK);
        DDSURFACEDESC2 d = Desc();
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        EXPECT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
        if (w) {
            EXPECT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
            EXPECT_EQ(clipper->SetHWnd(0, w), DD_OK);
            EXPECT_EQ(primary->SetClipper(clipper), DD_OK);
            clipper->Release();
        }
    }
    ~Screen() {
        primary->Release();
        dd->Release();
    }
    IDirectDrawSurface7* Offscreen(DWORD fourcc, int w, int h) {
        DDSURFACEDESC2 d = OffscreenDesc(fourcc, w, h);
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
};

// Fills an off-screen surface from a planar picture with the library's converter.
void Fill(IDirectDrawSurface7* s, DWORD fourcc, const std::vector<uint8_t>& yuv, int w, int h) {
    DDSURFACEDESC2 d = Desc();
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const BYTE* y = yuv.data();
    const BYTE* u = y + w * h;
    const BYTE* v = u + w * h / 4;
    BYTE* dst = static_cast<BYTE*>(d.lpSurface);
    if (fourcc == FOURCC_UYVY)
        yuv420_to_uyvy_mmx(y, u, v, dst, d.lPitch, w, h);
    else if (fourcc == FOURCC_YUY2)
        yuv420_to_yuy2_mmx(y, u, v, dst, d.lPitch, w, h);
    else
        yuv420_to_yv12(y, u, v, dst, d.lPitch, w, h);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
}

// A 4 x 2 picture: four columns of grey levels, chroma neutral.
std::vector<uint8_t> Columns() {
    std::vector<uint8_t> p = {16, 128, 235, 128, 16, 128, 235, 128, 128, 128, 128, 128};
    return p;
}

}  // namespace

// The device's behaviour in every layout it can offer.
class DirectDrawTest : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        DirectDrawSystem::Instance().SetFourCCs({FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12});
    }
};

TEST_F(DirectDrawTest, MonitorsAnswerForPointsWindowsAndMetrics) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}, RECT{-1280, -200, 0, 824}});
    HMONITOR m0 = HeadlessMonitors::HandleOf(0), m1 = HeadlessMonitors::HandleOf(1), m2 = HeadlessMonitors::HandleOf(2);
    struct Case {
        POINT p;
        DWORD flags;
        HMONITOR want;
    } points[] = {
        {{0, 0}, MONITOR_DEFAULTTONULL, m0},
        {{1919, 1079}, MONITOR_DEFAULTTONULL, m0},
        {{1920, 0}, MONITOR_DEFAULTTONULL, m1},
        {{-1, -200}, MONITOR_DEFAULTTONULL, m2},
        {{2500, 2000}, MONITOR_DEFAULTTONULL, nullptr},
        {{2500, 2000}, MONITOR_DEFAULTTONEAREST, m1},
        {{2500, 2000}, MONITOR_DEFAULTTOPRIMARY, m0},
        {{-5000, 0}, MONITOR_DEFAULTTONEAREST, m2},
    };
    for (const auto& c : points)
        EXPECT_EQ(MonitorFromPoint(c.p, c.flags), c.want) << c.p.x << "," << c.p.y;
    // A window belongs to the monitor it shares most of its area with.
    HWND w = MakeWindow(400, 300, 1800, 100);  // 120 columns on m0, 280 on m1
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), m1);
    QLW_SetMinimized(w, TRUE);
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_NE(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    MONITORINFO info;
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(m2, &info));
    EXPECT_EQ(info.rcMonitor.left, -1280);
    EXPECT_EQ(info.rcMonitor.top, -200);
    EXPECT_EQ(info.dwFlags, 0u);
    // The host's list: one without a primary at (0, 0), with an empty
    // monitor, or with none or too many, is refused and changes nothing.
    const RECT offOrigin[] = {{10, 0, 1930, 1080}};
    const RECT emptyOne[] = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    std::vector<RECT> many(HeadlessMonitors::kMaxMonitors + 1, RECT{0, 0, 100, 100});
    EXPECT_EQ(QLW_SetMonitors(offOrigin, 1), 0);
    EXPECT_EQ(QLW_SetMonitors(emptyOne, 2), 0);
    EXPECT_EQ(QLW_SetMonitors(emptyOne, 0), 0);
    EXPECT_EQ(QLW_SetMonitors(nullptr, 1), 0);
    EXPECT_EQ(QLW_SetMonitors(many.data(), LONG(many.size())), 0);
    EXPECT_EQ(HeadlessMonitors::Instance().List().size(), 3u);
    const RECT two[] = {{0, 0, 1280, 720}, {1280, 0, 2560, 720}};
    uint32_t generation = HeadlessMonitors::Instance().Generation();
    EXPECT_EQ(QLW_SetMonitors(two, 2), 1);
    EXPECT_EQ(HeadlessMonitors::Instance().Generation(), generation + 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(MonitorFromPoint(POINT{1300, 10}, MONITOR_DEFAULTTONULL), m1);
}

TEST_F(DirectDrawTest, EnumerationListsThePrimaryDriverThenEveryMonitor) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}, RECT{-800, 0, 0, 600}});
    struct Entry {
        bool hasGuid;
        GUID guid;
        HMONITOR hMon;
    };
    std::vector<Entry> seen;
    auto record = [](GUID* g, char*, char*, void* ctx, HMONITOR hMon) -> BOOL {
        auto* out = static_cast<std::vector<Entry>*>(ctx);
        out->push_back(Entry{g != nullptr, g ? *g : GUID{}, hMon});
        return TRUE;
    };
    ASSERT_EQ(DirectDrawEnumerateExA(record, &seen, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[0].hasGuid);
    EXPECT_EQ(seen[0].hMon, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(seen[i + 1].hasGuid);
        EXPECT_EQ(seen[i + 1].hMon, HeadlessMonitors::HandleOf(i));
        // Each GUID makes the device of its own monitor.
        IDirectDraw7* dd = nullptr;
        ASSERT_EQ(DirectDrawCreateEx(&seen[i + 1].guid, &dd), DD_OK);
        DDSURFACEDESC2 mode = Desc();
        ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
        RECT r = HeadlessMonitors::Instance().List()[i];
        EXPECT_EQ(mode.dwWidth, DWORD(r.right - r.left));
        EXPECT_EQ(mode.dwHeight, DWORD(r.bottom - r.top));
        dd->Release();
    }
    // Without secondary devices only the primary driver; FALSE stops at once.
    seen.clear();
    ASSERT_EQ(DirectDrawEnumerateExA(record, &seen, 0), DD_OK);
    EXPECT_EQ(seen.size(), 1u);
    int calls = 0;
    auto stop = [](GUID*, char*, char*, void* ctx, HMONITOR) -> BOOL {
        ++*static_cast<int*>(ctx);
        return FALSE;
    };
    ASSERT_EQ(DirectDrawEnumerateExA(stop, &calls, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
    EXPECT_EQ(calls, 1);
    // A GUID of no monitor (any more) makes no device.
    GUID gone = DirectDrawDeviceGuid(5), bogus{};
    IDirectDraw7* dd = nullptr;
    EXPECT_EQ(DirectDrawCreateEx(&gone, &dd), DDERR_INVALIDDIRECTDRAWGUID);
    EXPECT_EQ(DirectDrawCreateEx(&bogus, &dd), DDERR_INVALIDDIRECTDRAWGUID);
    EXPECT_EQ(dd, nullptr);
}

TEST_F(DirectDrawTest, SurfacesHonourTheAcceptedFormatsAndLockWithAPitch) {
    HWND w = MakeWindow(64, 64);
    Screen screen(w);
    DirectDrawSystem::Instance().SetFourCCs({FOURCC_YV12});
    IDirectDrawSurface7* s = nullptr;
    DDSURFACEDESC2 d = OffscreenDesc(FOURCC_UYVY, 351, 287);
    EXPECT_EQ(screen.dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(s, nullptr);
    DirectDrawSystem::Instance().SetFourCCs({FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12});
    struct Case {
        DWORD fourcc;
        LONG minPitch;  // a row of whole pixel pairs, or of luma with room for the chroma halves
    } cases[] = {{FOURCC_UYVY, 704}, {FOURCC_YUY2, 704}, {FOURCC_YV12, 352}};
    for (const auto& c : cases) {
        s = screen.Offscreen(c.fourcc, 351, 287);
        ASSERT_NE(s, nullptr);
        DDSURFACEDESC2 l = Desc();
        ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
        EXPECT_EQ(l.dwWidth, 351u);
        EXPECT_EQ(l.dwHeight, 287u);
        EXPECT_GE(l.lPitch, c.minPitch);
        EXPECT_EQ(l.ddpfPixelFormat.dwFourCC, c.fourcc);
        EXPECT_NE(l.lpSurface, nullptr);
        // The converter with the locked description stays inside the surface.
        std::vector<uint8_t> pic(351 * 287 * 3 / 2, 100);
        const BYTE* y = pic.data();
        if (c.fourcc == FOURCC_YV12)
            yuv420_to_yv12(y, y + 351 * 287, y + 351 * 287 * 5 / 4, static_cast<BYTE*>(l.lpSurface), l.lPitch, 351,
                           287);
        else
            yuv420_to_uyvy_mmx(y, y + 351 * 287, y + 351 * 287 * 5 / 4, static_cast<BYTE*>(l.lpSurface), l.lPitch, 351,
                               287);
        DDSURFACEDESC2 again = Desc();
        EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
        RECT all{0, 0, 64, 64};
        EXPECT_EQ(screen.primary->Blt(&all, s, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
        EXPECT_EQ(s->Unlock(nullptr), DD_OK);
        EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
        s->Release();
    }
    // One primary surface per device at a time; a bad size is refused.
    DDSURFACEDESC2 p = Desc();
    p.dwFlags = DDSD_CAPS;
    p.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    EXPECT_EQ(screen.dd->CreateSurface(&p, &s, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
    d = OffscreenDesc(FOURCC_UYVY, 0, 10);
    EXPECT_EQ(screen.dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);
    d = OffscreenDesc(FOURCC_UYVY, IDirectDrawSurface7::kMaxSide + 1, 10);
    EXPECT_EQ(screen.dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDrawTest, BltRefusesBadRectanglesAndClipsToTheWindow) {
    HWND w = MakeWindow(64, 32, 100, 100);
    Screen screen(w);
    IDirectDrawSurface7* s = screen.Offscreen(FOURCC_UYVY, 4, 2);
    Fill(s, FOURCC_UYVY, Columns(), 4, 2);
    struct Case {
        const char* name;
        RECT dest;
        RECT src;
        HRESULT want;
    } cases[] = {
        {"whole", {100, 100, 164, 132}, {0, 0, 4, 2}, DD_OK},
        {"source past the right edge", {100, 100, 164, 132}, {0, 0, 5, 2}, DDERR_INVALIDRECT},
        {"source above the top", {100, 100, 164, 132}, {0, -1, 4, 2}, DDERR_INVALIDRECT},
        {"source inverted", {100, 100, 164, 132}, {3, 0, 1, 2}, DDERR_INVALIDRECT},
        {"source empty", {100, 100, 164, 132}, {1, 0, 1, 2}, DDERR_INVALIDRECT},
        {"destination inverted", {164, 100, 100, 132}, {0, 0, 4, 2}, DDERR_INVALIDRECT},
        {"destination empty", {120, 100, 120, 132}, {0, 0, 4, 2}, DD_OK},
        // With a clipper, a destination reaching off the monitor is clipped.
        {"destination off the monitor", {-500, -500, 5000, 5000}, {0, 0, 4, 2}, DD_OK},
    };
    for (auto& c : cases)
        EXPECT_EQ(screen.primary->Blt(&c.dest, s, &c.src, DDBLT_WAIT, nullptr), c.want) << c.name;

    // Stretch 4 x 2 over the 64 x 32 client: each column 16 pixels wide.
    RECT dest{100, 100, 164, 132};
    ASSERT_EQ(screen.primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    const uint32_t want[4] = {0x000000, 0x828282, 0xFFFFFF, 0x828282};
    for (int x = 0; x < 64; ++x)
        for (int y : {0, 31})
            ASSERT_EQ(Pixel(w, x, y), want[x / 16]) << x << "," << y;

    // Only the window's client area is painted: a destination covering the
    // left half of the window and beyond it paints the window's left half.
    QLW_FillWindow(w, 0x123456);
    // Source columns are 24 pixels wide here: 36..59, 60..83, 84..107, 108..131.
    RECT half{36, 100, 132, 132};  // 64 columns left of the window, 32 on it
    ASSERT_EQ(screen.primary->Blt(&half, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Pixel(w, 0, 0), 0xFFFFFFu);   // screen x 100: column 2
    EXPECT_EQ(Pixel(w, 24, 0), 0x828282u);  // screen x 124: column 3
    EXPECT_EQ(Pixel(w, 32, 0), 0x123456u);  // beyond the destination
    s->Release();

    // Without a clipper nothing is painted, and the destination must lie on
    // the primary surface.
    Screen bare(nullptr);
    IDirectDrawSurface7* t = bare.Offscreen(FOURCC_YUY2, 4, 2);
    RECT inside{0, 0, 10, 10}, outside{1900, 0, 1930, 10};
    EXPECT_EQ(bare.primary->Blt(&inside, t, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(bare.primary->Blt(&outside, t, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    t->Release();
}

TEST_F(DirectDrawTest, EachWindowPixelShowsTheSourcePixelUnderItsCentre) {
    // Shrunk, enlarged and unscaled blits in every format, from source
    // rectangles at odd and even columns: each window pixel is its source
    // row converted whole, at the column under the pixel's centre.
    struct Case {
        int w, h;  // surface
        RECT src;
        int dw, dh;  // window
    } cases[] = {
        {704, 576, {0, 0, 704, 576}, 352, 288},  // half size
        {704, 576, {1, 0, 703, 576}, 351, 288},  // half size from an odd column
        {704, 576, {2, 2, 704, 576}, 351, 287}, {90, 62, {0, 0, 90, 62}, 60, 41},
        {91, 63, {0, 0, 91, 63}, 45, 31},       {33, 17, {3, 1, 30, 16}, 80, 45},  // enlarged
        {64, 32, {0, 0, 64, 32}, 64, 32},                                          // unscaled
        {17, 1, {0, 0, 17, 1}, 7, 3},                                              // a YV12 surface without chroma rows
    };
    for (DWORD fourcc : {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << fourcc << std::dec << " " << c.w << "x" << c.h << " to "
                                            << c.dw << "x" << c.dh);
            HWND win = MakeWindow(c.dw, c.dh, 10, 20);
            Screen screen(win);
            IDirectDrawSurface7* s = screen.Offscreen(fourcc, c.w, c.h);
            ASSERT_NE(s, nullptr);
            std::vector<uint8_t> pic(size_t(c.w) * c.h * 3 / 2 + 2);
            for (size_t i = 0; i < pic.size(); ++i)
                pic[i] = uint8_t((i * 7919) >> 3 ^ i);
            Fill(s, fourcc, pic, c.w, c.h);
            // The rows as the surface holds them, converted whole.
            std::vector<std::vector<uint32_t>> rows(size_t(c.h), std::vector<uint32_t>(size_t(c.w)));
            DDSURFACEDESC2 l = Desc();
            ASSERT_EQ(s->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
            const BYTE* bits = static_cast<const BYTE*>(l.lpSurface);
            for (int r = 0; r < c.h; ++r) {
                const BYTE* row = bits + size_t(r) * l.lPitch;
                if (fourcc == FOURCC_YV12) {
                    const int chromaRows = c.h / 2;
                    const size_t at = size_t(std::clamp(r / 2, 0, std::max(chromaRows - 1, 0))) * size_t(l.lPitch / 2);
                    const BYTE* v = bits + size_t(c.h) * l.lPitch + at;
                    const BYTE* u = bits + size_t(c.h) * l.lPitch * 5 / 4 + at;
                    yuv_row_to_xrgb32_via(RowPath::kScalar, row, u, v, chromaRows > 0 ? c.w / 2 : 0,
                                          rows[size_t(r)].data(), c.w);
                } else {
                    packed_row_to_xrgb32_via(RowPath::kScalar, row, fourcc == FOURCC_UYVY, rows[size_t(r)].data(), c.w);
                }
            }
            ASSERT_EQ(s->Unlock(nullptr), DD_OK);
            RECT dest{10, 20, 10 + c.dw, 20 + c.dh};
            RECT src = c.src;
            ASSERT_EQ(screen.primary->Blt(&dest, s, &src, DDBLT_WAIT, nullptr), DD_OK);
            LONG width = 0;
            const std::vector<uint32_t> shown = Pixels(win, &width);
            const int sw = src.right - src.left, sh = src.bottom - src.top;
            for (int y = 0; y < c.dh; ++y) {
                const int sy = src.top + (2 * y + 1) * sh / (2 * c.dh);
                for (int x = 0; x < c.dw; ++x) {
                    const int sx = src.left + (2 * x + 1) * sw / (2 * c.dw);
                    ASSERT_EQ(shown[size_t(y) * size_t(width) + size_t(x)], rows[size_t(sy)][size_t(sx)])
                        << "pixel " << x << "," << y;
                }
            }
            s->Release();
        }
    }
}

TEST_F(DirectDrawTest, WindowPartlyOnAnotherMonitorIsPaintedOnlyOnTheDevicesMonitor) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3840, 1080}});
    HWND w = MakeWindow(64, 16, 1888, 0);  // 32 columns on each monitor
    QLW_FillWindow(w, 0x123456);
    Screen screen(w);  // the primary monitor's device
    for (DWORD fourcc : {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12}) {
        IDirectDrawSurface7* s = screen.Offscreen(fourcc, 4, 2);
        Fill(s, fourcc, Columns(), 4, 2);
        RECT dest{1888, 0, 1952, 16};
        ASSERT_EQ(screen.primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        EXPECT_EQ(Pixel(w, 0, 0), 0x000000u) << fourcc;
        EXPECT_EQ(Pixel(w, 31, 15), 0x828282u) << fourcc;
        EXPECT_EQ(Pixel(w, 32, 0), 0x123456u) << fourcc;
        s->Release();
    }
}

TEST_F(DirectDrawTest, LostSurfacesRestoreUnlessTheModeChanged) {
    HWND w = MakeWindow(64, 64);
    Screen screen(w);
    IDirectDrawSurface7* s = screen.Offscreen(FOURCC_UYVY, 16, 16);
    DDSURFACEDESC2 d = Desc();
    RECT dest{0, 0, 16, 16};

    DirectDrawSystem::Instance().LoseSurfaces();
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(screen.primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(screen.primary->Restore(), DD_OK);
    EXPECT_EQ(screen.primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);  // source still lost
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(screen.primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    // A new mode for the device's monitor: lost for good.
    UseMonitors({RECT{0, 0, 1280, 720}});
    EXPECT_EQ(screen.primary->Restore(), DDERR_WRONGMODE);
    EXPECT_EQ(s->Restore(), DDERR_WRONGMODE);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    // The mode back as it was: restorable again.
    UseMonitors({RECT{0, 0, 1920, 1080}});
    EXPECT_EQ(screen.primary->Restore(), DD_OK);
    EXPECT_EQ(s->Restore(), DD_OK);
    s->Release();
}

TEST_F(DirectDrawTest, TheClipperLivesAsLongAsItsPrimaryAndFailuresAreCounted) {
    HWND w = MakeWindow(16, 16);
    DirectDrawSystem& sys = DirectDrawSystem::Instance();
    {
        Screen screen(w);                 // releases its own clipper reference
        EXPECT_EQ(sys.LiveObjects(), 3);  // device, primary, clipper
        HWND bound = nullptr;
        EXPECT_EQ(screen.clipper->GetHWnd(&bound), DD_OK);
        EXPECT_EQ(bound, w);
    }
    EXPECT_EQ(sys.LiveObjects(), 0);
    // A failure set up for a step hits that many calls, then stops.
    sys.FailStep(DDrawStep::Create, DDERR_OUTOFMEMORY, 2);
    IDirectDraw7* dd = nullptr;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &dd), DDERR_OUTOFMEMORY);
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &dd), DDERR_OUTOFMEMORY);
    ASSERT_EQ(DirectDrawCreateEx(nullptr, &dd), DD_OK);
    // Capabilities as configured; the vertical-blank wait returns and counts.
    sys.SetCaps(DDCAPS_BLT, DDFXCAPS_BLTSTRETCHX);
    DDCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwCaps, DWORD(DDCAPS_BLT));
    EXPECT_EQ(caps.dwFXCaps, DWORD(DDFXCAPS_BLTSTRETCHX));
    caps.dwSize = 380;
    EXPECT_EQ(dd->GetCaps(&caps, nullptr), DDERR_INVALIDPARAMS);
    uint64_t waits = sys.VBlankWaits();
    EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    EXPECT_EQ(sys.VBlankWaits(), waits + 1);
    // A window that does not exist cannot be bound.
    EXPECT_EQ(dd->SetCooperativeLevel(reinterpret_cast<HWND>(0x1234), DDSCL_NORMAL), DDERR_INVALIDPARAMS);
    dd->Release();
}
