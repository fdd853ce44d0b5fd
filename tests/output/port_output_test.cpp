// A port's output: where pictures and sound go by the decode-callback
// setting, display regions, the skip rule at high rates, the second window of
// two-layer pictures, quarter pictures, the renderer fallback, the wave gain,
// the volume and the draw hook.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "direct_draw_system.h"
#include "port_output_fixture.h"

namespace {

// Drives a port's output directly and judges it by what comes out: window pixels, captured WAV
// files and callback counts. The usual path is to fetch the output, set callbacks and options,
// open the display or sound, set the picture size, hand over a picture or block, read the results
// and close. The order matters, because the renderer and the draw hook are settled when the
// display opens and region rectangles are checked against the picture size last set. Several tests
// take another port for each case, since a port's settings outlive Close. The blit count, the
// system volume and the hook switch are shared by all ports.
class PortOutputTest : public PortOutputFixture {};

// The tests rely on the layout Quadrants gives: brown top left, red top right, grey bottom left,
// white bottom right. At this size each quadrant is 88 x 72, so one pixel tells which part of the
// picture reached a window.
constexpr int kW = 176, kH = 144;

TEST_F(PortOutputTest, TheDecodeCallbackStreamDecidesWherePicturesAndSoundGo) {
    const struct {
        bool decodeCallback;
        int stream;
        bool drawn;  // the picture reaches the window
        bool heard;  // the sound reaches the device
    } cases[] = {
        {false, QL_DECCB_BOTH, true, true},
        {true, QL_DECCB_VIDEO, false, true},
        {true, QL_DECCB_AUDIO, true, false},
        {true, QL_DECCB_BOTH, false, false},
    };
    // 640 varied bytes, so that lost, repeated or rescaled samples would show when the WAV file is
    // compared.
    std::vector<uint8_t> sound(640);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = uint8_t(i * 13);
    // Counts the WAV files made so far. Ports 1 and 2 are heard and make files 1 and 2; ports 3
    // and 4 both look for file 3, which must not exist.
    int files = 0;
    for (int port = 1; port <= 4; ++port) {
        const auto& c = cases[port - 1];
        SCOPED_TRACE(port);
        OutputLog log;
        CallBackSet& cb = Callbacks(port);
        cb.SetDisplayCallBack(OutputLog::OnDisplay, &log);
        cb.SetAudioCallBack(OutputLog::OnAudio, &log);
        if (c.decodeCallback)
            cb.SetDecCallBack(OutputLog::OnDecode, &log, 1);
        auto out = Output(port);
        out->SetDecCBStream(c.stream);
        HWND w = MakeWindow(kW, kH);
        ASSERT_TRUE(out->OpenDisplay(w));
        ASSERT_TRUE(out->OpenSound());
        ASSERT_TRUE(out->SetVolume(0xFFFF));  // full volume: the bytes as they are
        out->SetPictureSize(kW, kH);

        YuvPicture pic = Quadrants(kW, kH);
        EXPECT_TRUE(Show(*out, port, pic));
        // PlayAudio takes a writable buffer, so it gets a copy and the original stays as the
        // reference for the file.
        auto block = sound;
        EXPECT_TRUE(out->PlayAudio(port, block.data(), int(block.size()), 16, 8000, 1));
        ASSERT_TRUE(WaitUntilPlayed());
        out->Close();

        // Display and audio callbacks fire once in each case, whether or not the decode callback
        // takes the data. Only the decode counts are the inverse of drawn and heard.
        EXPECT_EQ(log.displayed, 1);
        EXPECT_EQ(log.audio, 1);
        EXPECT_EQ(log.decodedPictures, c.drawn ? 0 : 1);
        EXPECT_EQ(log.decodedSound, c.heard ? 0 : 1);
        // (132, 108) lies in the white quadrant, so an undrawn window, still 0, cannot be mistaken
        // for a drawn one.
        EXPECT_EQ(Pixel(w, kW * 3 / 4, kH * 3 / 4), c.drawn ? kWhite.xrgb : 0u);
        WavFile f;
        EXPECT_EQ(m_capture.Read(files + 1, &f), c.heard);
        if (c.heard) {
            ++files;
            EXPECT_EQ(f.data, sound);
        }
        EXPECT_EQ(out->GetShownFrames(), 0);  // Close resets the counters
    }
}

TEST_F(PortOutputTest, WithoutAWindowPicturesGoToTheCallbacksOnly) {
    const int port = 7;
    OutputLog log;
    Callbacks(port).SetDisplayCallBack(OutputLog::OnDisplay, &log);
    auto out = Output(port);
    HWND region = MakeWindow(kW, kH);
    EXPECT_FALSE(out->OpenDisplay(nullptr));
    // The region is accepted although the main display failed to open; the black window below
    // shows that the region is not drawn either.
    EXPECT_TRUE(out->SetDisplayRegion(1, region, nullptr, 1));
    out->SetPictureSize(kW, kH);
    YuvPicture pic = Quadrants(kW, kH);
    EXPECT_FALSE(Show(*out, port, pic));
    EXPECT_EQ(log.displayed, 1);
    EXPECT_TRUE(IsBlack(region));
    // Another port's picture, and a frame without one, are counted apart.
    EXPECT_FALSE(out->ShowPicture(port + 1, pic.Y(), pic.U(), pic.V(), 1, 0));
    // A frame without a picture succeeds even with no window. It advances the frame number but
    // neither the shown count nor the display callback.
    EXPECT_TRUE(out->ShowPicture(port, nullptr, nullptr, nullptr, 1, 0));
    EXPECT_EQ(out->GetCurFrameNum(), 1);  // from -1, two frames
    EXPECT_EQ(out->GetShownFrames(), 1);
    EXPECT_EQ(log.displayed, 1);
}

TEST_F(PortOutputTest, DisplayRegionsShowTheirPartOfThePictureInTheirOwnWindows) {
    const int port = 2;
    auto out = Output(port);
    HWND main = MakeWindow(kW, kH), a = MakeWindow(kW / 2, kH / 2), b = MakeWindow(kW / 2, kH / 2);
    ASSERT_TRUE(out->OpenDisplay(main));

    // Before the first picture a rectangle is checked against 352 x 288.
    const RECT big{0, 0, 704, 576};
    EXPECT_FALSE(out->SetDisplayRegion(1, a, &big, 1));
    out->SetPictureSize(704, 576);
    // The same rectangle passes once the picture is 704 x 576: right and bottom are exclusive and
    // may equal the picture size.
    EXPECT_TRUE(out->SetDisplayRegion(1, a, &big, 1));
    EXPECT_TRUE(out->SetDisplayRegion(1, a, nullptr, 0));  // free again
    out->SetPictureSize(kW, kH);

    // Against a 176 x 144 picture: zero width, zero height, a negative left edge, a right edge of
    // 177, then region numbers just above and below the range 0 to 15.
    const struct {
        RECT rc;
        int region;
    } refused[] = {
        {{10, 10, 10, 20}, 1},   {{10, 20, 30, 20}, 1}, {{-1, 0, 20, 20}, 1},
        {{0, 0, kW + 1, 10}, 1}, {{0, 0, 10, 10}, 16},  {{0, 0, 10, 10}, -1},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(out->SetDisplayRegion(r.region, a, &r.rc, 1)) << r.region << " " << r.rc.left;

    // Both rectangles are 88 x 72, the size of the region windows, so a region is shown unscaled.
    // The last pixel (87, 71) must then still be brown, with nothing of the neighbouring
    // quadrants.
    const RECT topLeft{0, 0, kW / 2, kH / 2}, bottomRight{kW / 2, kH / 2, kW, kH};
    ASSERT_TRUE(out->SetDisplayRegion(1, a, &topLeft, 1));
    YuvPicture pic = Quadrants(kW, kH);
    ASSERT_TRUE(Show(*out, port, pic));
    EXPECT_EQ(Pixel(a, 10, 10), kBrown.xrgb);
    EXPECT_EQ(Pixel(a, kW / 2 - 1, kH / 2 - 1), kBrown.xrgb);
    EXPECT_EQ(Pixel(main, kW - 1, 0), kRed.xrgb);  // the main window shows the whole picture

    // Enabled again, the region keeps its window and takes the new rectangle.
    ASSERT_TRUE(out->SetDisplayRegion(1, b, &bottomRight, 1));
    ASSERT_TRUE(Show(*out, port, pic));
    EXPECT_EQ(Pixel(a, 10, 10), kWhite.xrgb);
    EXPECT_TRUE(IsBlack(b));

    // Any bEnable but 1 disables it: its window is drawn no more.
    ASSERT_TRUE(out->SetDisplayRegion(1, a, nullptr, 2));
    // A colour the picture does not contain, so any further drawing into the window would show.
    QLW_FillWindow(a, 0x123456);
    ASSERT_TRUE(Show(*out, port, pic));
    EXPECT_EQ(Pixel(a, 10, 10), 0x123456u);
    out->Close();
}

TEST_F(PortOutputTest, RegionZeroCropsTheMainPictureWithinThePicture) {
    const int port = 3;
    auto out = Output(port);
    HWND main = MakeWindow(kW, kH);
    ASSERT_TRUE(out->OpenDisplay(main));
    out->SetPictureSize(kW, kH);
    YuvPicture pic = Quadrants(kW, kH);
    // The cases run in order on one output, so the second also proves that disabling undoes the
    // crop set by the first. A quadrant in force is stretched over the whole window, which is why
    // both corners then have the same colour.
    const struct {
        RECT rc;
        BOOL enable;
        uint32_t topLeft, bottomRight;  // of the window
    } cases[] = {
        {{kW / 2, 0, kW, kH / 2}, 1, kRed.xrgb, kRed.xrgb},
        {{kW / 2, 0, kW, kH / 2}, 0, kBrown.xrgb, kWhite.xrgb},  // disabled: the whole picture
        {{kW / 2, 0, kW, 0}, 1, kBrown.xrgb, kWhite.xrgb},       // bottom 0: not in force
        {{0, kH / 2, kW / 2, kH}, 7, kGrey.xrgb, kGrey.xrgb},    // any non-zero bEnable
        // Beyond the picture: only its part on the picture reaches the blit.
        {{kW / 2, kH / 2, 5000, 5000}, 1, kWhite.xrgb, kWhite.xrgb},
        {{kW + 10, 0, kW + 20, 10}, 1, kBrown.xrgb, kWhite.xrgb},  // nothing left: the whole picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rc.left);
        // Unlike the other regions, region 0 accepts a rectangle that leaves the picture and clips
        // it when drawing: {88, 72, 5000, 5000} becomes {88, 72, 176, 144}, the white quadrant.
        ASSERT_TRUE(out->SetDisplayRegion(0, nullptr, &c.rc, c.enable));
        // Clears the previous case's picture, so the pixels read below come from this Show.
        QLW_FillWindow(main, 0);
        ASSERT_TRUE(Show(*out, port, pic));
        EXPECT_EQ(Pixel(main, 1, 1), c.topLeft);
        EXPECT_EQ(Pixel(main, kW - 2, kH - 2), c.bottomRight);
    }
    out->Close();
}

TEST_F(PortOutputTest, AboveTwentyFivePicturesASecondOnlySomeAreDrawn) {
    // One picture in rate / 25 is drawn, in whole numbers: 49 gives 1 and draws all 12, 50 gives 2
    // and draws 6, 250 gives 10 and draws 3 of 30. In the last case counter values 0 to 10,000
    // hold 2,501 multiples of 4, and the restart at 0 adds one more, giving 2,502.
    const struct {
        int rate;
        int pictures;
        uint64_t blits;
    } cases[] = {
        {25, 12, 12},
        {49, 12, 12},
        {50, 12, 6},
        {100, 12, 3},
        {250, 30, 3},
        // The counter restarts at 0 after 10,000: picture 10,002 is drawn.
        {100, 10002, 2502},
    };
    int port = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.pictures);
        auto out = Output(++port);
        HWND w = MakeWindow(16, 16);
        ASSERT_TRUE(out->OpenDisplay(w));
        out->SetPictureSize(16, 16);
        YuvPicture pic(16, 16);
        pic.FillPattern(1);
        // The blit count belongs to the whole DirectDraw system, so only the difference over this
        // loop is compared.
        const uint64_t before = DirectDrawSystem::Instance().Blits();
        for (int i = 0; i < c.pictures; ++i)
            ASSERT_TRUE(Show(*out, port, pic, -1, {c.rate, 0}));
        EXPECT_EQ(DirectDrawSystem::Instance().Blits() - before, c.blits);
        EXPECT_EQ(out->GetShownFrames(), c.pictures);  // the callbacks see every picture
        out->Close();
    }
}

TEST_F(PortOutputTest, TheSecondWindowShowsTheBaseLayerOnlyWhenTheBufferHoldsIt) {
    const struct {
        int rate;
        bool withBase;
        int svc;
        bool shown;
    } cases[] = {
        {25, true, 2, true},
        {25, false, 2, false},  // a buffer of one picture holds no base layer
        {30, true, 2, false},   // above 25 a second the second window stays dark
        {25, true, 1, false},
    };
    int port = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.withBase << " " << c.svc);
        auto out = Output(++port);
        HWND main = MakeWindow(kW, kH), second = MakeWindow(kW / 2, kH / 2);
        ASSERT_TRUE(out->OpenDisplay(main));
        out->SetPictureSize(kW, kH);
        Player(port)->SetSvc(c.svc, second);
        // In the last case the second window is set by hand, so it stays dark because of the
        // stream's mode and not for want of a window. With mode 2 the test relies on SetSvc alone
        // to pass the window on.
        if (c.svc != 2)
            out->SetSecondWnd(second);
        // One picture is 176 * 144 * 3 / 2 = 38,016 bytes. A base layer of half the width and
        // height adds a quarter of that, 9,504 bytes, and starts right behind it, for 47,520 in
        // all.
        const size_t picture = size_t(kW) * kH * 3 / 2;
        std::vector<uint8_t> buf(c.withBase ? picture * 5 / 4 : picture);
        YuvPicture pic = Quadrants(kW, kH);
        std::memcpy(buf.data(), pic.Y(), picture);
        if (c.withBase) {
            YuvPicture base(kW / 2, kH / 2);
            base.Fill(kWhite.y, kWhite.u, kWhite.v);
            std::memcpy(buf.data() + picture, base.Y(), base.Bytes().size());
        }
        BYTE* y = buf.data();
        // The buffer size passed here is what tells the output whether a base layer follows the
        // picture.
        ASSERT_TRUE(out->ShowPicture(port, y, y + kW * kH, y + kW * kH * 5 / 4, 1, int(buf.size()), {c.rate, c.svc}));
        EXPECT_EQ(Pixel(main, 1, 1), kBrown.xrgb);
        EXPECT_EQ(Pixel(second, kW / 4, kH / 4), c.shown ? kWhite.xrgb : 0u);
        out->Close();
    }
}

TEST_F(PortOutputTest, QuarterPicturesKeepEvenRowsAndColumnsAndGrowTheirBuffer) {
    // In place: luma (x, y) <- (2x, 2y); chroma alike.
    YuvPicture p(8, 4);
    // In an 8 x 4 picture luma takes bytes 0 to 31 and the two 4 x 2 chroma planes start at 32 and
    // 40, so each value is its own offset.
    for (int i = 0; i < 48; ++i)
        p.Bytes()[i] = uint8_t(i);
    PortOutput::QuarterPicture(p.Y(), p.U(), p.V(), 8, 4);
    const std::vector<uint8_t> luma(p.Bytes().begin(), p.Bytes().begin() + 8);
    // Rows 0 and 2 survive, packed at the new width of 4. The chroma planes are not moved up
    // behind the shorter luma: each is reduced at its own old start.
    EXPECT_EQ(luma, (std::vector<uint8_t>{0, 2, 4, 6, 16, 18, 20, 22}));
    EXPECT_EQ(p.U()[0], 32);
    EXPECT_EQ(p.U()[1], 34);
    EXPECT_EQ(p.V()[0], 40);
    EXPECT_EQ(p.V()[1], 42);

    const int port = 30;
    auto out = Output(port);
    HWND w = MakeWindow(kW, kH);
    ASSERT_TRUE(out->OpenDisplay(w));
    ASSERT_FALSE(out->SetDisplayType(3));
    // Type 2 draws through the quarter picture; the refused type 3 before it must not get in the
    // way.
    ASSERT_TRUE(out->SetDisplayType(2));
    // A small picture first, then one four times its size: the work buffer
    // made for the first must grow, not be overrun.
    for (int scale : {1, 2}) {
        out->SetPictureSize(kW * scale, kH * scale);
        YuvPicture pic = Quadrants(kW * scale, kH * scale);
        ASSERT_TRUE(Show(*out, port, pic));
        EXPECT_EQ(Pixel(w, 1, 1), kBrown.xrgb);
        EXPECT_EQ(Pixel(w, kW - 2, kH - 2), kWhite.xrgb);
        EXPECT_EQ(pic.Y(0, 0), kBrown.y);  // the caller's picture is not changed
    }
    out->Close();
}

TEST_F(PortOutputTest, DirectDrawIsTriedTwiceBeforeGdi) {
    // Type 0 is DirectDraw and 2 is GDI. One failed creation is made good by the second try; two
    // use up both tries and bring in GDI.
    const struct {
        int failures;
        int type;
    } cases[] = {{0, 0}, {1, 0}, {2, 2}};
    int port = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        auto out = Output(++port);
        HWND w = MakeWindow(kW, kH);
        // Overlay mode is asked for before the display opens. Opening turns it off with either
        // renderer but keeps the colour key.
        out->SetOverlayMode(TRUE, 0x00FF00FF);
        EXPECT_TRUE(out->GetOverlayMode());
        DirectDrawSystem::Instance().FailStep(DDrawStep::Create, DDERR_GENERIC, c.failures);
        ASSERT_TRUE(out->OpenDisplay(w));
        EXPECT_EQ(out->GetRenderType(), c.type);
        EXPECT_FALSE(out->GetOverlayMode());
        EXPECT_EQ(out->GetColorKey(), 0x00FF00FFu);
        out->SetPictureSize(kW, kH);
        YuvPicture pic = Quadrants(kW, kH);
        ASSERT_TRUE(Show(*out, port, pic));
        EXPECT_EQ(Pixel(w, 1, 1), kBrown.xrgb);
        EXPECT_EQ(Pixel(w, kW - 2, kH - 2), kWhite.xrgb);
        out->Close();
    }
}

TEST_F(PortOutputTest, TheWaveGainScalesSamplesAboutTheirZeroLevel) {
    // A sample's distance from zero is scaled by (100 + coef) / 100 and clamped; zero is 128 for 8
    // bits and 0 for 16. With coef 100, 100 becomes 128 - 28 * 2 = 72, and 200 would be 272 and
    // stops at 255. Other sample widths are refused and left unchanged.
    const struct {
        int bits;
        int coef;
        std::vector<int> in;
        std::vector<int> out;
        int result;
    } cases[] = {
        {8, -100, {0, 100, 255}, {128, 128, 128}, 1},
        {8, 100, {100, 200, 255, 0, 128}, {72, 255, 255, 0, 128}, 1},
        {8, 50, {131, 125}, {133, 124}, 1},  // 4.5 and -4.5 round half up
        {16, 100, {1000, 20000, -20000}, {2000, 32767, -32768}, 1},
        {16, -100, {1000, -1000}, {0, 0}, 1},
        {16, 50, {3, -3}, {5, -4}, 1},
        {24, 50, {1, 2, 3}, {1, 2, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.coef);
        std::vector<uint8_t> buf;
        for (int v : c.in) {
            if (c.bits == 16) {
                // 16-bit samples are stored low byte first; the masks keep the two's complement
                // bytes of negative values.
                buf.push_back(uint8_t(v & 0xFF));
                buf.push_back(uint8_t((v >> 8) & 0xFF));
            } else {
                buf.push_back(uint8_t(v));
            }
        }
        EXPECT_EQ(PortOutput::AdjustWaveAudio(buf.data(), int(buf.size()), c.bits, c.coef), c.result != 0);
        std::vector<int> got;
        // The cast to int16_t brings back the sign lost when the two bytes are joined.
        for (size_t i = 0; i < c.in.size(); ++i)
            got.push_back(c.bits == 16 ? int(int16_t(buf[2 * i] | buf[2 * i + 1] << 8)) : int(buf[i]));
        EXPECT_EQ(got, c.out);
    }

    // Played sound carries the gain; the callbacks see the block before it.
    const int port = 50;
    auto out = Output(port);
    // With no display open the system volume is left alone, so the file shows the gain by itself.
    ASSERT_TRUE(out->OpenSound());
    out->SetWaveAudioCoef(-50);
    // 100 above and 100 below the zero level of 128; at -50 the distances halve to 50, giving 178
    // and 78.
    std::vector<uint8_t> block = {228, 28};
    ASSERT_TRUE(out->PlayAudio(port, block.data(), 2, 8, 8000, 1));
    ASSERT_TRUE(WaitUntilPlayed());
    out->Close();
    EXPECT_EQ(ReadWav().data, (std::vector<uint8_t>{178, 78}));
}

TEST_F(PortOutputTest, ASoundBackendThatDoesNotOpenStillTakesThePortsSound) {
    // Without a player every block would wait out the sound retry instead.
    const int port = 51;
    auto out = Output(port);
    for (const char* setting : {"alsa:hw:9,0", "pulse"}) {
        SCOPED_TRACE(setting);
        // The setting must be in place before OpenSound, and the Close at the end of each round
        // lets the next setting take effect on a new open.
        setenv("QLPLAYER_AUDIO", setting, 1);
        ASSERT_TRUE(out->OpenSound());
        std::vector<uint8_t> block(80, 0x70);
        EXPECT_EQ(out->MainOutput().PlaySound(block.data(), int(block.size()), 8, 8000, 1), 0);
        out->Close();
    }
}

TEST_F(PortOutputTest, TheVolumeIsTheSystemsAndNeedsAnOpenDisplay) {
    const int port = 60;
    auto out = Output(port);
    WaveOutSystem& sys = WaveOutSystem::Instance();
    // Needs a port whose volume was never set: the refused call must leave the default of 0x7FFF.
    EXPECT_FALSE(out->SetVolume(0x1234));
    EXPECT_EQ(out->GetVolume(), 0x7FFF);
    ASSERT_TRUE(out->OpenSound());  // no display: the system volume stays
    EXPECT_EQ(sys.Volume(), 0xFFFFFFFFu);
    out->Close();

    HWND w = MakeWindow(kW, kH);
    ASSERT_TRUE(out->OpenDisplay(w));
    ASSERT_TRUE(out->OpenSound());
    // With the display open first, OpenSound puts the port's volume on both channels, left in the
    // low word and right in the high word.
    EXPECT_EQ(sys.Volume(), 0x7FFF7FFFu);
    sys.SetVolume(0x40008000);  // left 0x8000, right 0x4000
    EXPECT_TRUE(out->SetVolume(0x2000));
    EXPECT_EQ(out->GetVolume(), 0x2000);
    // The balance is kept: the left channel takes 0x2000, and the right, at half the left before,
    // becomes 0x1000.
    EXPECT_EQ(sys.Volume(), 0x10002000u);
    out->Close();
    EXPECT_EQ(out->GetVolume(), 0x2000);  // settings outlive Close
}

TEST_F(PortOutputTest, TheDrawHookIsChosenWhenTheDisplayOpens) {
    // The hook is installed if a draw function is registered or the device switch is on at the
    // time the display opens. The function itself is looked up when drawing, so in the third case
    // one registered later is still called.
    const struct {
        bool drawFunBefore;
        bool initDevice;
        bool drawFunAfter;
        int draws;
    } cases[] = {
        {true, false, false, 1},
        {false, false, true, 0},  // registered after the display opened
        {false, true, true, 1},   // the device's switch installs the hook anyway
    };
    int port = 70;
    for (const auto& c : cases) {
        ++port;
        OutputLog log;
        if (c.drawFunBefore)
            Callbacks(port).SetDrawFun(OutputLog::OnDraw, &log);
        // Has to be set before OpenDisplay, which reads it.
        g_portManager.bDrawHook = c.initDevice ? 1 : 0;
        auto out = Output(port);
        HWND w = MakeWindow(kW, kH);
        ASSERT_TRUE(out->OpenDisplay(w));
        if (c.drawFunAfter)
            Callbacks(port).SetDrawFun(OutputLog::OnDraw, &log);
        out->SetPictureSize(kW, kH);
        YuvPicture pic = Quadrants(kW, kH);
        ASSERT_TRUE(Show(*out, port, pic));
        EXPECT_EQ(log.draws, c.draws) << port;
        if (c.draws) {
            EXPECT_EQ(log.drawWindow.load(), w);
        }
        // The callback set still holds the address of log, so the output is closed before log goes
        // out of scope.
        out->Close();
    }
    // The switch is global and would otherwise install the hook for displays opened by later
    // tests.
    g_portManager.bDrawHook = 0;
}

}  // namespace
