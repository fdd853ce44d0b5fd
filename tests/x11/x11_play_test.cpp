// Recordings played through the exports into windows of the X display: what
// the window shows, read back from the server.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <ostream>

#include "wait_until.h"
#include "window_api.h"
#include "window_pixels.h"
#include "x11_fixture.h"
#include "x11_windows.h"

namespace {
constexpr LONG kPort = 3;
constexpr UINT kFileEndMsg = 0x0401;

struct PictureCase {
    const char* name;
    bool shm;
    int depth;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class X11Picture : public X11Fixture, public ::testing::WithParamInterface<PictureCase> {
protected:
    // The buffer kind is the process's: later tests get the usual one.
    void TearDown() override {
        X11Windows::Instance().UseShmForTest(true);
        X11Fixture::TearDown();
    }
};

TEST_P(X11Picture, TheRecordingIsSeenInTheWindowAndItsEndArrivesAsAMessage) {
    const PictureCase& c = GetParam();
    const int w = 176, h = 144;
    const std::string path = Record(w, h, 30);
    const Window win = host.Create(w, h, true, 0, 0, 0, c.depth);
    if (!win)
        GTEST_SKIP() << "no TrueColor visual of depth " << c.depth;
    X11Windows::Instance().UseShmForTest(c.shm);

    ASSERT_EQ(QL_PLAY_OpenFile(kPort, path.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndMsg(kPort, XHost::Handle(win), kFileEndMsg), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, XHost::Handle(win)), 1);

    long data[3] = {0, 0, 0};
    ASSERT_TRUE(host.WaitMessage(win, data));
    EXPECT_EQ(data[0], long(kFileEndMsg));
    EXPECT_EQ(data[1], kPort);
    EXPECT_EQ(data[2], kPort);
    // The last picture stays on the screen, in the source's colours.
    const std::vector<uint32_t>& last = references.back();
    double psnr = 0;
    EXPECT_TRUE(WaitUntil([&] { return (psnr = PixelPsnr(host.Grab(win, w, h), last)) > 30.0; })) << psnr;
    EXPECT_EQ(X11Windows::Instance().SharedBuffer(XHost::Handle(win)), c.shm);
    if (c.depth == 32) {
        // Opaque, for a compositor that blends by the top byte.
        XImage* image = XGetImage(host.display(), win, w / 2, h / 2, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(XGetPixel(image, 0, 0) >> 24, 0xFFu);
        XDestroyImage(image);
    }
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
}

INSTANTIATE_TEST_SUITE_P(Buffers, X11Picture,
                         ::testing::Values(PictureCase{"SharedMemory", true, 24}, PictureCase{"PutImage", false, 24},
                                           PictureCase{"Depth32", true, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// A long recording of 176 x 144 pictures playing on kPort into a window.
class X11Play : public X11Fixture {
protected:
    static constexpr int w = 176, h = 144;

    // Plays into a new window, mapped or not; 0 when that fails.
    Window StartPlaying(bool map = true) {
        const std::string path = Record(w, h, 250);
        const Window win = host.Create(w, h, map);
        if (!win || QL_PLAY_OpenFile(kPort, path.c_str()) != 1 || QL_PLAY_Play(kPort, XHost::Handle(win)) != 1)
            return 0;
        m_playing = true;
        return win;
    }
    // Waits until the window shows one of the pictures (sampled every
    // step pixels, for a picture stretched step times).
    bool ShowsAPicture(Window win, int step = 1) {
        double psnr = 0;
        const bool shown = WaitUntil([&] {
            const std::vector<uint32_t> big = host.Grab(win, step * w, step * h);
            std::vector<uint32_t> px;
            for (int y = 0; y < h && !big.empty(); ++y)
                for (int x = 0; x < w; ++x)
                    px.push_back(big[size_t(step * y) * step * w + size_t(step * x)]);
            return (psnr = BestPsnr(px)) > 30.0;
        });
        EXPECT_TRUE(shown) << psnr;
        return shown;
    }
    void TearDown() override {
        if (m_playing) {
            EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
            EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
        }
        X11Fixture::TearDown();
    }

private:
    bool m_playing = false;
};

TEST_F(X11Play, AnUnmappedWindowIsNotDrawnUntilItIsMapped) {
    const Window win = StartPlaying(false);
    ASSERT_NE(win, 0u);
    const HWND hWnd = XHost::Handle(win);
    ASSERT_TRUE(WaitUntil([] { return QL_PLAY_GetPlayedFrames(kPort) >= 10; }));
    {
        // Played, but nothing went into the window's pixels.
        WindowPixels pixels(hWnd);
        ASSERT_TRUE(pixels.Locked());
        ASSERT_EQ(pixels.Width(), w);
        bool black = true;
        for (int y = 0; y < pixels.Height(); ++y)
            for (int x = 0; x < pixels.Width(); ++x)
                black = black && pixels.Row(y)[x] == 0;
        EXPECT_TRUE(black);
    }
    ASSERT_TRUE(host.Map(win));
    ShowsAPicture(win);
}

TEST_F(X11Play, AResizedWindowGetsThePictureAtItsNewSize) {
    const Window win = StartPlaying();
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(ShowsAPicture(win));
    ASSERT_TRUE(host.Resize(win, 2 * w, 2 * h));
    // Every other pixel of the doubled window is a pixel of a picture.
    ShowsAPicture(win, 2);
    EXPECT_EQ(WindowPixels(XHost::Handle(win)).Width(), 2 * w);
}

TEST_F(X11Play, AWindowDestroyedWhilePlayingIsLetGo) {
    const Window win = StartPlaying();
    ASSERT_NE(win, 0u);
    const HWND hWnd = XHost::Handle(win);
    ASSERT_TRUE(ShowsAPicture(win));
    host.Destroy(win);
    // Playing goes on without the window, whose buffer is given up.
    const DWORD played = QL_PLAY_GetPlayedFrames(kPort);
    EXPECT_TRUE(WaitUntil([&] { return QL_PLAY_GetPlayedFrames(kPort) >= played + 10; }));
    EXPECT_FALSE(X11Windows::Instance().SharedBuffer(hWnd));
    EXPECT_FALSE(IsWindow(hWnd));
}

TEST_F(X11Play, TwoPortsPlayIntoTwoWindowsAtOnceAndBothEndsArrive) {
    // One connection serves both players' threads, drawing and posting.
    const std::string path = Record(w, h, 50);
    const Window wins[2] = {host.Create(w, h, true, 0, 0), host.Create(w, h, true, 200, 0)};
    const LONG ports[2] = {4, 5};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(wins[i], 0u);
        ASSERT_EQ(QL_PLAY_OpenFile(ports[i], path.c_str()), 1);
        ASSERT_EQ(QL_PLAY_SetFileEndMsg(ports[i], XHost::Handle(wins[i]), kFileEndMsg), 1);
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(QL_PLAY_Play(ports[i], XHost::Handle(wins[i])), 1);
    for (int i = 0; i < 2; ++i) {
        long data[3] = {0, 0, 0};
        ASSERT_TRUE(host.WaitMessage(wins[i], data));
        EXPECT_EQ(data[1], ports[i]);
        double psnr = 0;
        EXPECT_TRUE(WaitUntil([&] { return (psnr = PixelPsnr(host.Grab(wins[i], w, h), references.back())) > 30.0; }))
            << psnr;
    }
    for (LONG port : ports) {
        EXPECT_EQ(QL_PLAY_Stop(port), 1);
        EXPECT_EQ(QL_PLAY_CloseFile(port), 1);
    }
}

}  // namespace
