// Render outputs: the renderer and the sound player they make, replace and
// delete, the format changes of the sound, and the display-device list.
#include <gtest/gtest.h>

#include <vector>

#include "ddraw_render.h"
#include "gdi_render.h"
#include "output_fixture.h"
#include "render_output.h"
#include "support/yuv_picture.h"

namespace {

// Opens RenderOutput objects on test windows and wave devices and checks what comes out: the
// renderer's class, a pixel of the window, the WAV files and the counts of live DirectDraw objects
// and wave devices. Until it is opened, an output answers Draw with false and PlaySound with -1.
// Failures are injected with FailStep just ahead of the call that has to meet them. The device
// list lives in globals that the outputs share, so the last test resets them itself.
class RenderOutputTest : public OutputFixture {};

YuvPicture Grey(int w, int h) {
    YuvPicture pic(w, h);
    pic.Fill(kGrey.y, kGrey.u, kGrey.v);
    return pic;
}

TEST_F(RenderOutputTest, DrawsThroughTheRendererOfItsType) {
    // A type outside the two constants, here 7, has to give a GdiRender as well.
    for (int type : {RenderOutput::kTypeDDraw, RenderOutput::kTypeGdi, 7}) {
        SCOPED_TRACE(type);
        HWND w = MakeWindow(176, 144);
        RenderOutput out;
        YuvPicture pic = Grey(176, 144);
        EXPECT_FALSE(out.Draw(pic.Y(), pic.U(), pic.V(), 176, 144, nullptr));
        ASSERT_TRUE(out.OpenDisplay(5, w, 352, 288, nullptr, type));
        if (type == RenderOutput::kTypeDDraw)
            EXPECT_NE(dynamic_cast<DDrawRender*>(out.Renderer()), nullptr);
        else
            EXPECT_NE(dynamic_cast<GdiRender*>(out.Renderer()), nullptr);
        EXPECT_TRUE(out.Draw(pic.Y(), pic.U(), pic.V(), 176, 144, nullptr));
        // This is the centre of the window; a uniform picture gives the same colour wherever it is
        // sampled.
        EXPECT_EQ(Pixel(w, 88, 72), kGrey.xrgb);
        out.Close();
        EXPECT_FALSE(out.HasRenderer());
        out.Close();  // closing an empty output does nothing
    }
}

TEST_F(RenderOutputTest, OpeningAgainReplacesTheRendererAndAFailedOpenKeepsIt) {
    HWND w = MakeWindow(352, 288);
    RenderOutput out;
    ASSERT_TRUE(out.OpenDisplay(0, w, 352, 288, nullptr, RenderOutput::kTypeDDraw));
    // The count is measured, not written down, so the test holds however many objects one renderer
    // keeps.
    const int oneRenderer = DirectDrawSystem::Instance().LiveObjects();
    ASSERT_GT(oneRenderer, 0);
    ASSERT_TRUE(out.OpenDisplay(0, w, 352, 288, nullptr, RenderOutput::kTypeDDraw));
    EXPECT_EQ(DirectDrawSystem::Instance().LiveObjects(), oneRenderer);  // the old one is gone
    ASSERT_TRUE(out.OpenDisplay(0, w, 352, 288, nullptr, RenderOutput::kTypeGdi));
    // Zero shows that the DirectDraw renderer was released when the GDI one took its place.
    EXPECT_EQ(DirectDrawSystem::Instance().LiveObjects(), 0);
    VideoRender* gdi = out.Renderer();

    DirectDrawSystem::Instance().FailStep(DDrawStep::Create, DDERR_GENERIC, 1);
    EXPECT_FALSE(out.OpenDisplay(0, w, 352, 288, nullptr, RenderOutput::kTypeDDraw));
    // The old renderer may go only after the new one has opened.
    EXPECT_EQ(out.Renderer(), gdi);
    EXPECT_EQ(DirectDrawSystem::Instance().LiveObjects(), 0);
}

TEST_F(RenderOutputTest, SoundFollowsTheFormatOfTheBlocks) {
    RenderOutput out;
    // The fill bytes differ so that the blocks can be told apart in the WAV files.
    std::vector<uint8_t> mono8(400, 0x90), stereo16(800, 0x21), other(200, 0x33);
    EXPECT_EQ(out.PlaySound(mono8.data(), int(mono8.size()), 8, 8000, 1), -1);  // no player
    ASSERT_TRUE(out.OpenSound(1, 8000, 8));
    EXPECT_TRUE(out.OpenSound(2, 44100, 16));  // the first player and its format stay
    EXPECT_EQ(out.PlaySound(mono8.data(), int(mono8.size()), 8, 8000, 1), 0);
    // Waits before the format changes, because the change closes this device and its file is later
    // compared with all 400 bytes.
    ASSERT_TRUE(WaitUntilPlayed());
    // A new format closes and reopens the device once.
    EXPECT_EQ(out.PlaySound(stereo16.data(), int(stereo16.size()), 16, 44100, 2), 0);
    EXPECT_EQ(out.PlaySound(stereo16.data(), int(stereo16.size()), 16, 44100, 2), 0);
    EXPECT_EQ(WaveOutSystem::Instance().LiveDevices(), 1);
    ASSERT_TRUE(WaitUntilPlayed());
    // A format no device takes is refused, also for its next block, without
    // reopening; the next playable format opens again.
    EXPECT_EQ(out.PlaySound(other.data(), int(other.size()), 24, 8000, 1), -1);
    EXPECT_EQ(out.PlaySound(other.data(), int(other.size()), 24, 8000, 1), -1);
    // The refused format has still closed the 44,100 Hz device.
    EXPECT_EQ(WaveOutSystem::Instance().LiveDevices(), 0);
    EXPECT_EQ(out.PlaySound(other.data(), int(other.size()), 8, 8000, 1), 0);
    ASSERT_TRUE(WaitUntilPlayed());
    out.Close();
    EXPECT_FALSE(out.HasSound());
    EXPECT_EQ(WaveOutSystem::Instance().LiveDevices(), 0);

    // Files are numbered by device opening: mono8, then both stereo16 blocks (2 * 800 = 1600
    // bytes), then other. The refused 24-bit format takes no number.
    WavFile first = ReadWav(1), second = ReadWav(2), third = ReadWav(3);
    EXPECT_EQ(first.bits, 8);
    EXPECT_EQ(first.data, mono8);
    EXPECT_EQ(second.channels, 2);
    EXPECT_EQ(second.sampleRate, 44100);
    EXPECT_EQ(second.data.size(), 2 * stereo16.size());
    EXPECT_EQ(third.data, other);

    WaveOutSystem::Instance().FailStep(WaveStep::Open, MMSYSERR_NODRIVER, 1);
    EXPECT_FALSE(out.OpenSound(1, 8000, 8));
    EXPECT_FALSE(out.HasSound());
    EXPECT_EQ(out.PlaySound(mono8.data(), int(mono8.size()), 8, 8000, 1), -1);
}

TEST_F(RenderOutputTest, TheDeviceListIsFilledOnceWithTheDevicesThatHaveAGuid) {
    UseMonitors({RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3840, 1080}});
    // List and flag are reset together: with the flag still at 1 the outputs would not fill the
    // cleared list.
    g_displayDevices.clear();
    g_bDevicesListed = 0;
    HWND w = MakeWindow(64, 64);
    RenderOutput a, b;
    ASSERT_TRUE(a.OpenDisplay(-1, w, 352, 288, nullptr, RenderOutput::kTypeGdi));
    EXPECT_EQ(g_bDevicesListed, 1);
    ASSERT_EQ(g_displayDevices.size(), 2u);  // not the primary driver without GUID
    EXPECT_NE(g_displayDevices[0].hMonitor, g_displayDevices[1].hMonitor);
    UseMonitors({RECT{0, 0, 1920, 1080}});
    // Two blank entries against one monitor: a second listing would change the size, so 2 shows
    // that b left the list alone.
    g_displayDevices = {DisplayDevice{}, DisplayDevice{}};  // as listed before the change
    ASSERT_TRUE(b.OpenDisplay(-1, w, 352, 288, nullptr, RenderOutput::kTypeGdi));
    EXPECT_EQ(g_displayDevices.size(), 2u);

    // A failed enumeration leaves the list empty and is not tried again.
    g_displayDevices.clear();
    g_bDevicesListed = 0;
    DirectDrawSystem::Instance().FailStep(DDrawStep::Enumerate, DDERR_GENERIC, 1);
    RenderOutput c;
    // The display has to open even though the listing fails.
    ASSERT_TRUE(c.OpenDisplay(-1, w, 352, 288, nullptr, RenderOutput::kTypeGdi));
    ASSERT_TRUE(c.OpenDisplay(-1, w, 352, 288, nullptr, RenderOutput::kTypeGdi));
    EXPECT_TRUE(g_displayDevices.empty());
}

}  // namespace
