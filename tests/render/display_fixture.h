#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "direct_draw.h"
#include "direct_draw_system.h"
#include "globals.h"
#include "headless_monitors.h"
#include "qlplayer_host.h"
#include "support/yuv_picture.h"
#include "window_dc.h"

// The colours of worked examples of the RGB arithmetic, as window pixels.
struct Colour {
    uint8_t y, u, v;
    uint32_t xrgb;
};
constexpr Colour kRed{81, 90, 240, 0x00FE0000};
constexpr Colour kBrown{100, 100, 150, 0x00855A29};
constexpr Colour kGrey{128, 128, 128, 0x00828282};
constexpr Colour kWhite{235, 128, 128, 0x00FFFFFF};

// A picture in four quadrants: brown, red / grey, white.
inline YuvPicture Quadrants(int w, int h) {
    YuvPicture pic(w, h);
    auto paint = [&](int x, int y, const Colour& c) {
        pic.Y(x, y) = c.y;
        if (x % 2 == 0 && y % 2 == 0 && x / 2 < pic.ChromaWidth() && y / 2 < pic.ChromaHeight()) {
            pic.U(x / 2, y / 2) = c.u;
            pic.V(x / 2, y / 2) = c.v;
        }
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            paint(x, y, y < h / 2 ? (x < w / 2 ? kBrown : kRed) : (x < w / 2 ? kGrey : kWhite));
    return pic;
}

// Monitors, the display-device list, DirectDraw's configuration and the
// windows of one test; everything goes back to its default afterwards, and
// no DirectDraw object or window device context may be left over.
class DisplayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        DirectDrawSystem::Instance().Reset();
        UseMonitors({RECT{0, 0, 1920, 1080}});
    }

    void TearDown() override {
        for (HWND w : m_windows)
            QLW_DestroyWindow(w);
        EXPECT_EQ(DirectDrawSystem::Instance().LiveObjects(), 0);
        EXPECT_EQ(LiveWindowDCs(), 0);
        DirectDrawSystem::Instance().Reset();
        HeadlessMonitors::Instance().Reset();
        g_displayDevices.clear();
    }

    // The monitors, and the display-device list as the render outputs fill
    // it: the devices that come with a GUID, in enumeration order.
    void UseMonitors(const std::vector<RECT>& rects) {
        ASSERT_TRUE(HeadlessMonitors::Instance().Set(rects));
        g_displayDevices.clear();
        auto add = [](GUID* guid, char*, char*, void*, HMONITOR hMon) -> BOOL {
            if (guid) {
                DisplayDevice d;
                std::copy(guid->bytes, guid->bytes + 16, d.guid);
                d.hMonitor = hMon;
                g_displayDevices.push_back(d);
            }
            return TRUE;
        };
        ASSERT_EQ(DirectDrawEnumerateExA(add, nullptr, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
    }

    HWND MakeWindow(int width, int height, int x = 0, int y = 0, bool frame = false) {
        HWND w = QLW_CreateWindow(width, height, frame, FALSE);
        EXPECT_NE(w, nullptr);
        QLW_SetWindowPos(w, x, y);
        m_windows.push_back(w);
        return w;
    }

    static std::vector<uint32_t> Pixels(HWND w, LONG* width = nullptr) {
        LONG cw = 0, ch = 0;
        QLW_ReadPixels(w, nullptr, 0, &cw, &ch);
        std::vector<uint32_t> px(size_t(cw) * ch);
        EXPECT_EQ(QLW_ReadPixels(w, px.data(), DWORD(px.size() * 4), &cw, &ch), 1);
        if (width)
            *width = cw;
        return px;
    }

    static uint32_t Pixel(HWND w, int x, int y) {
        LONG cw = 0;
        std::vector<uint32_t> px = Pixels(w, &cw);
        return px.at(size_t(y) * cw + x);
    }

private:
    std::vector<HWND> m_windows;
};
