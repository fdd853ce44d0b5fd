// Picture preparation: the crops of the two padded coded sizes, brightness,
// contrast, saturation and hue, the host's colour scale, and the player
// preparing each picture once.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "picture_adjust.h"
#include "player_fixture.h"
#include "port_output.h"

using namespace player_test;

namespace {
// Every byte tells where it was: plane, then position (modulo a prime).
std::vector<BYTE> Marked(int w, int h) {
    const size_t luma = size_t(w) * h;
    std::vector<BYTE> p(luma * 3 / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = BYTE((i < luma ? i : i < luma * 5 / 4 ? (i - luma) * 3 + 1 : (i - luma * 5 / 4) * 7 + 2) % 251);
    return p;
}
}  // namespace

TEST(PictureCrop, PaddedSizesMoveTheirChromaPlanes) {
    struct Row {
        int w, h, shown;
        size_t uFrom, vFrom, uTo, vTo, chroma;  // plane offsets before and after, bytes a chroma plane keeps
    } rows[] = {
        {176, 128, 120, 22528, 28160, 21120, 26400, 5280},
        {1920, 1088, 1080, 2088960, 2611200, 2073600, 2592000, 518400},
        {352, 288, 288, 101376, 126720, 101376, 126720, 25344},
        {176, 144, 144, 25344, 31680, 25344, 31680, 6336},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const std::vector<BYTE> before = Marked(r.w, r.h);
        std::vector<BYTE> pic = before;
        EXPECT_EQ(DisplayHeight(r.w, r.h), r.shown);
        ASSERT_EQ(CropToDisplay(pic.data(), r.w, r.h), r.shown);
        const size_t keptLuma = size_t(r.w) * r.shown;
        EXPECT_TRUE(std::equal(pic.begin(), pic.begin() + long(keptLuma), before.begin()));
        EXPECT_TRUE(std::equal(pic.begin() + long(r.uTo), pic.begin() + long(r.uTo + r.chroma),
                               before.begin() + long(r.uFrom)));
        EXPECT_TRUE(std::equal(pic.begin() + long(r.vTo), pic.begin() + long(r.vTo + r.chroma),
                               before.begin() + long(r.vFrom)));
        EXPECT_EQ(r.vTo + r.chroma, keptLuma * 3 / 2);  // contiguous again
    }
}

TEST(PictureColor, AdjustmentTable) {
    // Host settings in 0..128 (64 neutral), samples in, samples out.
    struct Row {
        const char* name;
        int b, c, s, h;
        std::vector<BYTE> y, yOut;
        BYTE u, v, uOut, vOut;
    } rows[] = {
        {"neutral", 64, 64, 64, 64, {0, 17, 128, 255}, {0, 17, 128, 255}, 200, 60, 200, 60},
        {"brightness up", 128, 64, 64, 64, {0, 17, 128, 255}, {255, 255, 255, 255}, 128, 128, 128, 128},
        {"brightness down", 0, 64, 64, 64, {0, 17, 128, 255}, {0, 0, 0, 0}, 128, 128, 128, 128},
        {"half contrast rounds half up", 64, 32, 64, 64, {3, 200, 201, 255}, {2, 100, 101, 128}, 128, 128, 128, 128},
        {"no saturation is grey", 64, 64, 0, 64, {50}, {50}, 200, 60, 128, 128},
        {"double saturation", 64, 64, 128, 64, {50}, {50}, 160, 100, 192, 72},
        {"saturation clamps", 64, 64, 128, 64, {50}, {50}, 250, 5, 255, 0},
        {"hue -180 turns u, v round", 64, 64, 64, 0, {50}, {50}, 200, 60, 56, 195},
        {"hue +180 turns u, v round", 64, 64, 64, 128, {50}, {50}, 200, 60, 56, 195},
        {"settings beyond the scale clamp", 200, -10, 1000, 300, {0, 128}, {255, 255}, 160, 100, 64, 182},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ColorSettings c = ColorSettings::FromHost(r.b, r.c, r.s, r.h);
        std::vector<BYTE> y = r.y;
        adjust_luma_mmx(y.data(), y.data(), int(y.size()), c.nContrast, c.nBrightness);
        EXPECT_EQ(y, r.yOut);
        BYTE u = r.u, v = r.v;
        adjust_chroma_mmx(&u, &v, &u, &v, 1, 1, 1, c.nHue, c.nSaturation);
        EXPECT_EQ(u, r.uOut);
        EXPECT_EQ(v, r.vOut);
    }
    EXPECT_TRUE(ColorSettings::FromHost(64, 64, 64, 64).LumaNeutral());
    EXPECT_TRUE(ColorSettings::FromHost(64, 64, 64, 64).ChromaNeutral());
    // The rotation factors carry the old value of pi.
    EXPECT_EQ(HueSine(90), 127);
    EXPECT_EQ(HueCosine(180), -127);
    EXPECT_EQ(HueCosine(0), 128);
    EXPECT_EQ(HueSine(180), 0);
}

TEST(PictureColor, HostScaleReadsBack) {
    ASSERT_TRUE(g_portManager.EnsurePort(3));
    struct Row {
        int b, c, s, h;
        int rb, rc, rs, rh;
    } rows[] = {
        {64, 64, 64, 64, 64, 64, 64, 64},
        {37, 90, 11, 65, 37, 90, 11, 64},  // 65 is 2 degrees, which reads back as 64
        {0, 0, 0, 0, 0, 0, 0, 0},
        {128, 128, 128, 128, 128, 128, 128, 128},
        {-1, 129, 500, -300, 0, 128, 128, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(QL_PLAY_SetColor(3, 0, r.b, r.c, r.s, r.h), 1);
        int b = -1, c = -1, s = -1, h = -1;
        EXPECT_EQ(QL_PLAY_GetColor(3, 7, &b, &c, &s, &h), 1);
        EXPECT_EQ(std::vector<int>({b, c, s, h}), std::vector<int>({r.rb, r.rc, r.rs, r.rh}));
    }
    // A null pointer: the export still answers 1, nothing is written.
    int b = -1, c = -1, s = -1;
    EXPECT_EQ(QL_PLAY_GetColor(3, 0, &b, &c, &s, nullptr), 1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(Player(3)->GetColor(0, &b, &c, &s, nullptr), 0);
    EXPECT_EQ(QL_PLAY_SetColor(4, 0, 64, 64, 64, 64), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(4), DWORD(QL_ERR_ORDER));
}

TEST(PictureColor, ARepeatedPictureIsPreparedOnce) {
    // The clock presents the same block again while held: it keeps the crop
    // and the adjustment it got the first time, and takes no second one.
    constexpr int kPort = 6;
    ASSERT_TRUE(g_portManager.EnsurePort(kPort));
    ASSERT_EQ(QL_PLAY_SetColor(kPort, 0, 80, 70, 90, 40), 1);
    std::vector<BYTE> pic = Marked(176, 128);
    const int len = int(pic.size());
    auto player = Player(kPort);
    player->TakePicture({pic.data(), len, 176, 128, false});
    const std::vector<BYTE> once = pic;
    EXPECT_NE(once, Marked(176, 128));
    for (int i = 0; i < 3; ++i)
        player->TakePicture({pic.data(), len, 176, 128, true});
    EXPECT_EQ(pic, once);
    auto out = g_portManager.port[kPort].output.Get();
    EXPECT_EQ(out->GetHeight(), 120);
    EXPECT_EQ(out->GetShownFrames(), 4);       // repeats are shown...
    EXPECT_EQ(out->GetCurFrameNum(), -1 + 1);  // ...but count as played once
}
