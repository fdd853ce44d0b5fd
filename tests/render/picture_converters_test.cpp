// Picture converters: the RGB arithmetic on worked examples, the packed
// layouts against libswscale, the YV12 plane offsets, the chroma-row rules and
// odd sizes that must neither leave bytes unwritten nor leave their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "picture_converters.h"
#include "support/yuv_picture.h"

namespace {

struct Bgr {
    int b, g, r;
};

// Converts a 27 x 2 picture of one colour (whole steps and a row end) and
// returns its first pixel; every pixel, in both row forms, must agree.
Bgr ConvertOne(uint8_t y, uint8_t u, uint8_t v) {
    const int w = 27;
    YuvPicture pic(w, 2);
    pic.Fill(y, u, v);
    uint8_t out[w * 3 * 2] = {};
    uint32_t xrgb[w] = {};
    yv12_to_rgb24_mmx(pic.Y(), w, pic.U(), pic.V(), w / 2, out, w, 2, w * 3);
    yuv_row_to_xrgb32(pic.Y(), pic.U(), pic.V(), w / 2, xrgb, w);
    for (int i = 0; i < w * 2; ++i)
        EXPECT_EQ(std::memcmp(out, out + 3 * i, 3), 0) << "pixel " << i << " differs";
    for (int i = 0; i < w; ++i)
        EXPECT_EQ(xrgb[i], uint32_t(out[2]) << 16 | uint32_t(out[1]) << 8 | out[0]) << "pixel " << i;
    return {out[0], out[1], out[2]};
}

// The colour arithmetic, restated pixel by pixel.
void ReferenceBgr(int Y, int U, int V, uint8_t* out) {
    auto hi = [](int a, int b) { return (a * b) >> 16; };
    auto sat = [](int x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
    int y = Y < 16 ? 0 : Y - 16, u = U - 128, v = V - 128;
    int l = hi(8 * y, 9576);
    out[0] = sat(l + hi(8 * u, 16591));
    out[1] = sat(l + (hi(8 * u, -3218) + hi(8 * v, -6686)));
    out[2] = sat(l + hi(8 * v, 13123));
}

// Packs the picture with libswscale's point sampler.
std::vector<uint8_t> SwscalePacked(YuvPicture& pic, AVPixelFormat fmt) {
    int w = pic.Width(), h = pic.Height();
    SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, fmt, SWS_POINT, nullptr, nullptr, nullptr);
    EXPECT_NE(ctx, nullptr);
    // libswscale may store whole vectors past a row's end: room beyond.
    std::vector<uint8_t> out(size_t(w) * 2 * h + 64);
    const uint8_t* src[3] = {pic.Y(), pic.U(), pic.V()};
    int srcStride[3] = {w, w / 2, w / 2};
    uint8_t* dst[1] = {out.data()};
    int dstStride[1] = {w * 2};
    sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(ctx);
    out.resize(size_t(w) * 2 * h);
    return out;
}

using PartConverter = void (*)(const BYTE*, const BYTE*, const BYTE*, BYTE*, int, int, int);

}  // namespace

TEST(RgbConverter, WorkedExamplesExact) {
    struct Case {
        uint8_t y, u, v;
        Bgr want;
    } cases[] = {
        {16, 128, 128, {0, 0, 0}},
        {235, 128, 128, {255, 255, 255}},
        {128, 128, 128, {130, 130, 130}},
        {100, 100, 150, {41, 90, 133}},
        {81, 90, 240, {0, 0, 254}},
        // Luma below 16 counts as 16.
        {0, 128, 128, {0, 0, 0}},
        {5, 100, 150, {0, 0, 35}},
        {16, 100, 150, {0, 0, 35}},
    };
    for (const auto& c : cases) {
        Bgr got = ConvertOne(c.y, c.u, c.v);
        EXPECT_EQ(got.b, c.want.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(got.g, c.want.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(got.r, c.want.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
}

TEST(RgbConverter, BottomUpReadsFromTheLastRowAndClampsTheChromaRow) {
    // Even height: bottom-up is the top-down picture with its rows reversed,
    // and chroma row 143 serves the first two rows written.
    YuvPicture pic(352, 288);
    pic.FillPattern(3);
    const int stride = 352 * 3 + 8;  // rows farther apart than they are long
    std::vector<uint8_t> down(size_t(stride) * 288), up(size_t(stride) * 288);
    yv12_to_rgb24_mmx(pic.Y(), 352, pic.U(), pic.V(), 176, down.data(), 352, 288, stride);
    yv12_to_rgb24_mmx(pic.Y(), 352, pic.U(), pic.V(), 176, up.data(), 352, -288, stride);
    for (int r = 0; r < 288; ++r)
        ASSERT_EQ(std::memcmp(&up[size_t(r) * stride], &down[size_t(287 - r) * stride], 352 * 3), 0) << r;

    // Odd height 287 (143 chroma rows): the last row written is the
    // picture's first and takes chroma row 0, not a row before the plane;
    // top-down, the last row takes chroma row 142, not one past the plane.
    YuvPicture odd(351, 287);
    odd.FillPattern(4);
    std::vector<uint8_t> oddUp(size_t(351) * 3 * 287), oddDown(oddUp.size());
    yv12_to_rgb24_mmx(odd.Y(), 351, odd.U(), odd.V(), 175, oddUp.data(), 351, -287, 351 * 3);
    yv12_to_rgb24_mmx(odd.Y(), 351, odd.U(), odd.V(), 175, oddDown.data(), 351, 287, 351 * 3);
    std::vector<uint8_t> row(351 * 3);
    yuv_row_to_bgr24(&odd.Y(0, 0), &odd.U(0, 0), &odd.V(0, 0), 175, row.data(), 351);
    EXPECT_EQ(std::memcmp(&oddUp[size_t(286) * 351 * 3], row.data(), row.size()), 0);
    yuv_row_to_bgr24(&odd.Y(0, 286), &odd.U(0, 142), &odd.V(0, 142), 175, row.data(), 351);
    EXPECT_EQ(std::memcmp(&oddDown[size_t(286) * 351 * 3], row.data(), row.size()), 0);
}

TEST(RgbConverter, EveryPixelOfAnOddPictureFollowsTheArithmetic) {
    // Random samples over the whole range, width 351 (whole steps, then a
    // row end, then a lone pixel reusing the last chroma column).
    const int w = 351, h = 9;
    YuvPicture pic(w, h);
    pic.FillPattern(21);
    std::vector<uint8_t> out(size_t(w) * 3 * h);
    yv12_to_rgb24_mmx(pic.Y(), w, pic.U(), pic.V(), w / 2, out.data(), w, h, w * 3);
    for (int r = 0; r < h; ++r) {
        int c = std::min(r / 2, h / 2 - 1);
        for (int x = 0; x < w; ++x) {
            int j = std::min(x / 2, w / 2 - 1);
            uint8_t want[3];
            ReferenceBgr(pic.Y(x, r), pic.U(j, c), pic.V(j, c), want);
            ASSERT_EQ(std::memcmp(&out[(size_t(r) * w + x) * 3], want, 3), 0) << x << "," << r;
        }
    }
}

TEST(RgbConverter, EveryWayGivesTheSameBytesAndStaysInItsRow) {
    // Widths around the 8- and 16-pixel steps, chroma rows shorter than the
    // picture's (the last column reused) and none at all; each way writes
    // exactly the row, guard bytes behind it untouched.
    constexpr int kGuard = 64;
    YuvPicture pic(1930, 2);
    pic.FillPattern(7);
    const RowPath ways[] = {RowPath::kScalar, RowPath::kSse2, RowPath::kAvx2};
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 352, 705, 1920, 1930}) {
        for (int chroma : {w / 2, (w + 1) / 2, w / 4, 3, 0}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " chroma " << chroma);
            std::vector<uint8_t> bgr[3];
            std::vector<uint32_t> xrgb[3];
            for (int k = 0; k < 3; ++k) {
                bgr[k].assign(size_t(w) * 3 + kGuard, 0xA5);
                xrgb[k].assign(size_t(w) + kGuard, 0xA5A5A5A5u);
                yuv_row_to_bgr24_via(ways[k], pic.Y(), pic.U(), pic.V(), chroma, bgr[k].data(), w);
                yuv_row_to_xrgb32_via(ways[k], pic.Y(), pic.U(), pic.V(), chroma, xrgb[k].data(), w);
                EXPECT_TRUE(std::all_of(bgr[k].end() - kGuard, bgr[k].end(), [](uint8_t b) { return b == 0xA5; }))
                    << "way " << k;
                EXPECT_TRUE(
                    std::all_of(xrgb[k].end() - kGuard, xrgb[k].end(), [](uint32_t p) { return p == 0xA5A5A5A5u; }))
                    << "way " << k;
            }
            for (int k = 1; k < 3; ++k) {
                EXPECT_EQ(bgr[k], bgr[0]) << "way " << k;
                EXPECT_EQ(xrgb[k], xrgb[0]) << "way " << k;
            }
            // The scalar way is the arithmetic itself.
            for (int x = 0; x < w; ++x) {
                const int j = chroma > 0 ? std::min(x / 2, chroma - 1) : -1;
                uint8_t want[3];
                ReferenceBgr(pic.Y(x, 0), j < 0 ? 128 : pic.U(j, 0), j < 0 ? 128 : pic.V(j, 0), want);
                ASSERT_EQ(std::memcmp(&bgr[0][size_t(x) * 3], want, 3), 0) << "pixel " << x;
            }
        }
    }
}

TEST(RgbConverter, PackedRowsGoStraightToWindowPixelsAsTheirPlanesWould) {
    // A packed row converted directly equals its planes converted, in both
    // pair orders, in every way, odd widths (a lone last pair) included.
    constexpr int kGuard = 32;
    YuvPicture pic(1930, 2);
    pic.FillPattern(11);
    for (bool uyvy : {true, false}) {
        for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 352, 705, 1930}) {
            SCOPED_TRACE(testing::Message() << (uyvy ? "UYVY " : "YUY2 ") << w);
            const int pairs = (w + 1) / 2;
            std::vector<uint8_t> row(size_t(pairs) * 4);
            const PartConverter pack = uyvy ? PartConverter(yuv420_to_uyvy_mmx) : PartConverter(yuv420_to_yuy2_mmx);
            pack(pic.Y(), pic.U(), pic.V(), row.data(), int(row.size()), w, 1);
            if (w & 1) {  // the lone pixel's pair as a whole: its luma twice
                uint8_t* last = &row[size_t(pairs - 1) * 4];
                last[uyvy ? 3 : 2] = last[uyvy ? 1 : 0];
            }
            std::vector<uint8_t> y(size_t(pairs) * 2);
            std::vector<uint8_t> u(static_cast<size_t>(pairs));
            std::vector<uint8_t> v(static_cast<size_t>(pairs));
            for (int j = 0; j < pairs; ++j) {
                const uint8_t* p = &row[size_t(j) * 4];
                y[size_t(j) * 2] = p[uyvy ? 1 : 0];
                y[size_t(j) * 2 + 1] = p[uyvy ? 3 : 2];
                u[size_t(j)] = p[uyvy ? 0 : 1];
                v[size_t(j)] = p[uyvy ? 2 : 3];
            }
            std::vector<uint32_t> want(static_cast<size_t>(w));
            yuv_row_to_xrgb32_via(RowPath::kScalar, y.data(), u.data(), v.data(), pairs, want.data(), w);
            for (RowPath way : {RowPath::kScalar, RowPath::kSse2, RowPath::kAvx2}) {
                std::vector<uint32_t> got(size_t(w) + kGuard, 0xA5A5A5A5u);
                packed_row_to_xrgb32_via(way, row.data(), uyvy, got.data(), w);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "way " << int(way);
                EXPECT_TRUE(std::all_of(got.begin() + w, got.end(), [](uint32_t p) { return p == 0xA5A5A5A5u; }))
                    << "way " << int(way);
            }
        }
    }
}

TEST(RgbConverter, PixelWordsConvertAsTheirSamplesWouldInEveryWay) {
    // Each word's U, V and luma bytes give the pixel a row of those samples
    // would; the unused byte changes nothing; nothing is written past the
    // pixels.
    constexpr int kGuard = 32;
    for (int n : {1, 7, 8, 9, 15, 16, 17, 33, 352, 705}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> words(size_t(n) * 4);
        std::vector<uint8_t> y(static_cast<size_t>(n)), u(static_cast<size_t>(n)), v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            uint8_t* w = &words[size_t(i) * 4];
            w[0] = u[size_t(i)] = uint8_t(i * 37 + 5);
            w[1] = uint8_t(i * 91);
            w[2] = v[size_t(i)] = uint8_t(255 - i * 13);
            w[3] = y[size_t(i)] = uint8_t(i * 101 + (i >> 3));
        }
        std::vector<uint32_t> want(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // A pixel with chroma of its own: the pair's first pixel.
            const uint8_t yy[2] = {y[size_t(i)], 0};
            yuv_row_to_xrgb32_via(RowPath::kScalar, yy, &u[size_t(i)], &v[size_t(i)], 1, &want[size_t(i)], 1);
        }
        for (RowPath way : {RowPath::kScalar, RowPath::kSse2, RowPath::kAvx2}) {
            std::vector<uint32_t> got(size_t(n) + kGuard, 0xA5A5A5A5u);
            pixel_words_to_xrgb32_via(way, words.data(), got.data(), n);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "way " << int(way);
            EXPECT_TRUE(std::all_of(got.begin() + n, got.end(), [](uint32_t p) { return p == 0xA5A5A5A5u; }))
                << "way " << int(way);
        }
    }
}

TEST(RgbConverter, SecondPixelsOfAPlanarRowConvertAsTheWholeRowWouldInEveryWay) {
    // Pixel i is pixel 2i + 1 of the row converted whole, chroma past the
    // count included; nothing is read past the last luma byte of the last
    // pixel or written past the pixels.
    constexpr int kGuard = 32;
    YuvPicture pic(1930, 2);
    pic.FillPattern(5);
    for (int n : {1, 7, 8, 9, 15, 16, 17, 33, 176, 352, 705, 964}) {
        for (int chroma : {n, n - 1, 3, 0}) {
            SCOPED_TRACE(testing::Message() << n << " pixels, chroma " << chroma);
            std::vector<uint8_t> y(pic.Y(), pic.Y() + 2 * n);  // ends with the last pixel's luma
            std::vector<uint8_t> u(pic.U(), pic.U() + std::max(chroma, 1)), v(pic.V(), pic.V() + std::max(chroma, 1));
            std::vector<uint32_t> whole(size_t(2 * n));
            yuv_row_to_xrgb32_via(RowPath::kScalar, y.data(), u.data(), v.data(), std::max(chroma, 0), whole.data(),
                                  2 * n);
            for (RowPath way : {RowPath::kScalar, RowPath::kSse2, RowPath::kAvx2}) {
                std::vector<uint32_t> got(size_t(n) + kGuard, 0xA5A5A5A5u);
                yuv_row_second_pixels_to_xrgb32_via(way, y.data(), u.data(), v.data(), chroma, got.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(got[size_t(i)], whole[size_t(2 * i + 1)]) << "way " << int(way) << " pixel " << i;
                EXPECT_TRUE(std::all_of(got.begin() + n, got.end(), [](uint32_t p) { return p == 0xA5A5A5A5u; }))
                    << "way " << int(way);
            }
        }
    }
}

TEST(PackedConverters, MatchLibswscaleByteForByte) {
    struct Case {
        const char* name;
        PartConverter convert;
        AVPixelFormat fmt;
    } formats[] = {
        {"UYVY", yuv420_to_uyvy_mmx, AV_PIX_FMT_UYVY422},
        {"YUY2", yuv420_to_yuy2_mmx, AV_PIX_FMT_YUYV422},
    };
    // 702 and 90 are no multiples of 16: the row ends must be written too.
    const int sizes[][2] = {{352, 288}, {704, 576}, {702, 480}, {90, 62}, {2, 2}};
    for (const auto& f : formats) {
        for (const auto& s : sizes) {
            YuvPicture pic(s[0], s[1]);
            pic.FillPattern(s[0] + s[1]);
            std::vector<uint8_t> want = SwscalePacked(pic, f.fmt);
            std::vector<uint8_t> got(want.size(), 0xEE);
            f.convert(pic.Y(), pic.U(), pic.V(), got.data(), s[0] * 2, s[0], s[1]);
            EXPECT_EQ(got, want) << f.name << " " << s[0] << "x" << s[1];
        }
    }
}

TEST(PackedConverters, FillTheRowsOnlyAndFollowTheChromaRowRule) {
    // 352 x 288 into a pitch of 1,024: 704 bytes of each row; the rest stays.
    YuvPicture pic(352, 288);
    pic.FillPattern(7);
    std::vector<uint8_t> surf(1024 * 288, 0xA5);
    yuv420_to_uyvy_mmx(pic.Y(), pic.U(), pic.V(), surf.data(), 1024, 352, 288);
    for (int r = 0; r < 288; ++r) {
        const uint8_t* row = &surf[size_t(r) * 1024];
        for (int x = 704; x < 1024; ++x)
            ASSERT_EQ(row[x], 0xA5) << r << "," << x;
        // Pair 5 of row r: U, Y, V, Y.
        EXPECT_EQ(row[20], pic.U(5, r / 2)) << r;
        EXPECT_EQ(row[21], pic.Y(10, r));
        EXPECT_EQ(row[22], pic.V(5, r / 2)) << r;
        EXPECT_EQ(row[23], pic.Y(11, r));
    }
    // Rows 286 and 287 both take chroma row 143 (checked above); an odd
    // height gives row 0 chroma row 0, rows 2k - 1 and 2k chroma row k, and
    // its last rows the plane's last row instead of one past it.
    YuvPicture odd(64, 7);  // chroma rows 0..2
    odd.FillPattern(8);
    std::vector<uint8_t> packed(128 * 7);
    yuv420_to_yuy2_mmx(odd.Y(), odd.U(), odd.V(), packed.data(), 128, 64, 7);
    const int chromaRow[7] = {0, 1, 1, 2, 2, 2, 2};
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(packed[size_t(r) * 128 + 1], odd.U(0, chromaRow[r])) << r;
        EXPECT_EQ(packed[size_t(r) * 128 + 3], odd.V(0, chromaRow[r])) << r;
    }
}

TEST(Yv12Converter, PlaneOffsetsAndRowSpacing) {
    YuvPicture pic(352, 288);
    pic.FillPattern(9);
    const int pitch = 384;
    const size_t vAt = 110592, uAt = 138240;  // 288 x 384 and x 5/4
    std::vector<uint8_t> surf(uAt + 144 * 192, 0x5A);
    yuv420_to_yv12(pic.Y(), pic.U(), pic.V(), surf.data(), pitch, 352, 288);
    for (int r = 0; r < 288; ++r) {
        ASSERT_EQ(std::memcmp(&surf[size_t(r) * pitch], &pic.Y(0, r), 352), 0) << r;
        ASSERT_EQ(surf[size_t(r) * pitch + 352], 0x5A);
    }
    for (int i = 0; i < 144; ++i) {
        ASSERT_EQ(std::memcmp(&surf[vAt + size_t(i) * 192], &pic.V(0, i), 176), 0) << i;
        ASSERT_EQ(std::memcmp(&surf[uAt + size_t(i) * 192], &pic.U(0, i), 176), 0) << i;
        ASSERT_EQ(surf[vAt + size_t(i) * 192 + 176], 0x5A);
    }
}

TEST(Converters, OddSizesWriteEveryRowEndAndStayInTheirBuffers) {
    // 351 x 287 in buffers of exactly the picture's size (ASan guards the
    // edges). Every byte of every row is written: two runs over different
    // fillings give the same bytes.
    const int w = 351, h = 287;
    YuvPicture pic(w, h);
    pic.FillPattern(11);
    struct Case {
        const char* name;
        size_t bytes;
        std::function<void(uint8_t*)> run;
    };
    const int yv12Pitch = 352;
    std::vector<Case> cases = {
        {"UYVY tight", size_t(w) * 2 * h,
         [&](uint8_t* d) { yuv420_to_uyvy_mmx(pic.Y(), pic.U(), pic.V(), d, w * 2, w, h); }},
        {"YUY2 tight", size_t(w) * 2 * h,
         [&](uint8_t* d) { yuv420_to_yuy2_mmx(pic.Y(), pic.U(), pic.V(), d, w * 2, w, h); }},
        {"YV12", size_t(h) * yv12Pitch * 5 / 4 + size_t(h / 2) * (yv12Pitch / 2),
         [&](uint8_t* d) { yuv420_to_yv12(pic.Y(), pic.U(), pic.V(), d, yv12Pitch, w, h); }},
        {"RGB top-down", size_t(w) * 3 * h,
         [&](uint8_t* d) { yv12_to_rgb24_mmx(pic.Y(), w, pic.U(), pic.V(), w / 2, d, w, h, w * 3); }},
        {"RGB bottom-up", size_t(w) * 3 * h,
         [&](uint8_t* d) { yv12_to_rgb24_mmx(pic.Y(), w, pic.U(), pic.V(), w / 2, d, w, -h, w * 3); }},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> a(c.bytes, 0x00), b(c.bytes, 0xFF);
        c.run(a.data());
        c.run(b.data());
        if (std::string(c.name) == "YV12") {
            // Only the planes' rows are written; compare those.
            for (int r = 0; r < h; ++r)
                EXPECT_EQ(std::memcmp(&a[size_t(r) * yv12Pitch], &b[size_t(r) * yv12Pitch], w), 0) << r;
            continue;
        }
        EXPECT_EQ(a, b) << c.name;
    }
    // The lone last pixel of an odd row: its pair is complete when the pitch
    // has room for it, and reuses the last chroma column.
    std::vector<uint8_t> roomy(size_t(w + 1) * 2 * h);
    yuv420_to_uyvy_mmx(pic.Y(), pic.U(), pic.V(), roomy.data(), (w + 1) * 2, w, h);
    const uint8_t* last = &roomy[size_t(h - 1) * (w + 1) * 2 + 4 * (w / 2)];
    EXPECT_EQ(last[0], pic.U(174, 142));
    EXPECT_EQ(last[1], pic.Y(350, 286));
    EXPECT_EQ(last[2], pic.V(174, 142));
    EXPECT_EQ(last[3], pic.Y(350, 286));
}

TEST(Converters, SurfaceAndPictureOfDifferentSizesMeetAtTheSmallerOne) {
    // A surface narrower and shorter than the picture gets the picture's
    // top-left part, read with the picture's own strides.
    YuvPicture pic(64, 32);
    pic.FillPattern(12);
    Yuv420Planes src = Yuv420Planes::Contiguous(pic.Y(), pic.U(), pic.V(), 64, 32);
    std::vector<uint8_t> surf(48 * 2 * 20);
    yuv420_to_uyvy_mmx(src, surf.data(), 96, 48, 20);
    for (int r = 0; r < 20; ++r) {
        for (int j = 0; j < 24; ++j) {
            const uint8_t* p = &surf[size_t(r) * 96 + 4 * j];
            ASSERT_EQ(p[0], pic.U(j, r / 2)) << r << "," << j;
            ASSERT_EQ(p[1], pic.Y(2 * j, r));
            ASSERT_EQ(p[2], pic.V(j, r / 2));
            ASSERT_EQ(p[3], pic.Y(2 * j + 1, r));
        }
    }

    // A surface bigger than the picture: only the picture is read (its buffer
    // is exactly its size), the rest of the surface keeps its bytes, and the
    // YV12 planes lie where the surface's height puts them.
    YuvPicture small(21, 11);
    small.FillPattern(13);
    Yuv420Planes part = Yuv420Planes::Contiguous(small.Y(), small.U(), small.V(), 21, 11);
    std::vector<uint8_t> packed(size_t(64) * 16, 0xC3);
    yuv420_to_yuy2_mmx(part, packed.data(), 64, 32, 16);
    EXPECT_EQ(packed[size_t(10) * 64 + 40], small.Y(20, 10));
    EXPECT_EQ(packed[size_t(10) * 64 + 44], 0xC3);  // column 22 (pair 11): beyond the picture
    EXPECT_EQ(packed[size_t(11) * 64], 0xC3);       // row 11: beyond the picture
    const int pitch = 32, h = 16;
    std::vector<uint8_t> planar(size_t(h) * pitch * 3 / 2, 0xC3);
    yuv420_to_yv12(part, planar.data(), pitch, 32, h);
    EXPECT_EQ(planar[size_t(10) * pitch + 20], small.Y(20, 10));
    EXPECT_EQ(planar[size_t(h) * pitch + 4 * 16 + 9], small.V(9, 4));
    EXPECT_EQ(planar[size_t(h) * pitch * 5 / 4 + 4 * 16 + 9], small.U(9, 4));
    EXPECT_EQ(planar[size_t(h) * pitch + 5 * 16], 0xC3);  // chroma row 5: beyond
}

TEST(Converters, PicturesTooSmallForChromaGetNeutralChroma) {
    // Fewer than two rows or columns: the chroma planes are empty, nothing is
    // read from them, and the colours are those of neutral chroma.
    const int sizes[][2] = {{1, 1}, {1, 4}, {4, 1}, {3, 3}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        std::vector<uint8_t> y(size_t(w) * h, 128);
        std::vector<uint8_t> chroma(size_t(w / 2) * (h / 2), 128);  // may be empty
        const uint8_t* c = chroma.empty() ? nullptr : chroma.data();
        std::vector<uint8_t> rgb(size_t(w) * 3 * h);
        yv12_to_rgb24_mmx(y.data(), w, c, c, w / 2, rgb.data(), w, -h, w * 3);
        for (uint8_t b : rgb)
            EXPECT_EQ(b, 130) << w << "x" << h;
        std::vector<uint8_t> packed(size_t(w + 1) * 2 * h);
        yuv420_to_yuy2_mmx(y.data(), c, c, packed.data(), (w + 1) * 2, w, h);
        EXPECT_EQ(packed[0], 128);
        EXPECT_EQ(packed[1], 128);
        EXPECT_EQ(packed[3], 128);
        std::vector<uint8_t> planar(size_t(h) * 16 * 2, 0);
        yuv420_to_yv12(y.data(), c, c, planar.data(), 16, w, h);
        EXPECT_EQ(planar[0], 128);
    }
}
