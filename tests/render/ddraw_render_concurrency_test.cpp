// Display parameters set on the host's thread while another thread draws.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ddraw_render.h"
#include "display_fixture.h"
#include "support/yuv_picture.h"

using DDrawRenderConcurrency = DisplayFixture;

TEST_F(DDrawRenderConcurrency, ParametersChangeWhileDrawing) {
    HWND w = MakeWindow(704, 288);
    DDrawRender r;
    ASSERT_EQ(r.Init(3, w, 352, 288, nullptr), 0);
    YuvPicture pic(352, 288);
    pic.FillPattern(5);
    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    std::thread drawer([&] {
        while (!stop.load()) {
            EXPECT_EQ(r.Draw(pic.Y(), pic.U(), pic.V(), 352, 288, nullptr), 0);
            ++draws;
        }
    });
    // Keep changing every parameter until a good many pictures were drawn.
    for (int i = 0; draws.load() < 200; ++i) {
        BYTE keep = BYTE(i & 1);
        r.SetParam(DDrawRender::kParamKeepAspect, &keep);
        int32_t adjust[5] = {i % 3, 1, -1, -1, 1};
        r.SetParam(DDrawRender::kParamAdjust, adjust);
        BYTE noWait = 0;
        r.SetParam(DDrawRender::kParamWaitVBlank, &noWait);
    }
    stop = true;
    drawer.join();
    // The settings made last hold for the next picture.
    BYTE keep = 1;
    r.SetParam(DDrawRender::kParamKeepAspect, &keep);
    int32_t off[5] = {0, 0, 0, 0, 0}, once[5] = {1, 1, -1, -1, 1};
    r.SetParam(DDrawRender::kParamAdjust, off);
    r.SetParam(DDrawRender::kParamAdjust, once);
    EXPECT_EQ(r.Draw(pic.Y(), pic.U(), pic.V(), 352, 288, nullptr), 0);
    const RECT& d = r.DestRect();
    EXPECT_EQ(d.left, 176 + 1);
    EXPECT_EQ(d.right, 176 + 352 - 1);
    EXPECT_EQ(d.top, 1);
    EXPECT_EQ(d.bottom, 287);
}
