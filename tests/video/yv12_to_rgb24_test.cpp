// The snapshot colour conversions, to RGB rows and to the JPEG encoder's
// planes: the vector ways against the table loop, byte for byte, over every
// chroma pair and over sizes around the 8- and 16-pixel steps, both pixel
// orders and both row orders; nothing written outside what each writes,
// nothing read outside the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "yv12_to_rgb24.h"

namespace {

constexpr BYTE kUntouched = 0xA5;
const RowPath kWays[] = {RowPath::kScalar, RowPath::kSse2, RowPath::kAvx2};

// Planes held apart, each exactly its rows, so that a read beyond one is
// caught by AddressSanitizer.
struct Planes {
    Planes(int w, int h, int lumaStride, uint32_t seed)
        : width(w), height(h), yStride(lumaStride), uvStride(w / 2 + 3), y(size_t(yStride) * h),
          u(size_t(uvStride) * (h / 2)), v(u.size()) {
        for (auto* plane : {&y, &u, &v})
            for (BYTE& b : *plane) {
                seed = seed * 1103515245u + 12345u;
                b = BYTE(seed >> 16);
            }
    }
    // Rows of 3 x w bytes at an odd stride, so that no row starts aligned,
    // between bytes the conversion must leave as they are.
    std::vector<BYTE> Convert(RowPath way, Rgb24Order order, bool bottomUp) const {
        const ptrdiff_t stride = ptrdiff_t(width) * 3 + 5;
        std::vector<BYTE> out(size_t(stride) * height + 64, kUntouched);
        yv12_to_rgb24_rows(way, order, out.data(), stride, y.data(), u.data(), v.data(), yStride, uvStride, width,
                           bottomUp ? -height : height);
        return out;
    }
    int width, height, yStride, uvStride;
    std::vector<BYTE> y, u, v;
};

}  // namespace

TEST(SnapshotRgb, EveryChromaPairAsTheTablesGiveIt) {
    // Chroma sample (j, i) is U = j, V = i: all 65,536 pairs, each with four
    // luma samples that run through every value across the picture.
    Planes p(512, 512, 512, 1);
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            p.u[size_t(i) * p.uvStride + j] = BYTE(j);
            p.v[size_t(i) * p.uvStride + j] = BYTE(i);
        }
    for (int r = 0; r < 512; ++r)
        for (int x = 0; x < 512; ++x)
            p.y[size_t(r) * 512 + x] = BYTE(x * 7 + r * 131 + (x & 1) * 128);
    // The tables' own arithmetic at a few known points.
    struct Known {
        BYTE y, u, v;
        BYTE blue, green, red;
    } known[] = {{128, 128, 128, 130, 130, 130}, {16, 128, 128, 0, 0, 0},        {235, 128, 128, 254, 254, 254},
                 {0, 0, 0, 0, 135, 0},           {255, 255, 255, 255, 125, 255}, {100, 100, 150, 41, 90, 132}};
    for (const Known& k : known) {
        Planes one(2, 2, 2, 1);
        one.y.assign(4, k.y);
        one.u.assign(one.u.size(), k.u);
        one.v.assign(one.v.size(), k.v);
        const std::vector<BYTE> bgr = one.Convert(RowPath::kScalar, Rgb24Order::kBgr, false);
        EXPECT_EQ(bgr[0], k.blue) << int(k.y) << "," << int(k.u) << "," << int(k.v);
        EXPECT_EQ(bgr[1], k.green) << int(k.y) << "," << int(k.u) << "," << int(k.v);
        EXPECT_EQ(bgr[2], k.red) << int(k.y) << "," << int(k.u) << "," << int(k.v);
    }
    for (Rgb24Order order : {Rgb24Order::kBgr, Rgb24Order::kRgb}) {
        const std::vector<BYTE> want = p.Convert(RowPath::kScalar, order, false);
        for (RowPath way : {RowPath::kSse2, RowPath::kAvx2})
            EXPECT_TRUE(p.Convert(way, order, false) == want) << "way " << int(way) << " order " << int(order);
    }
    // The same pixels on to the JPEG encoder's planes, a row pair at a time.
    std::vector<BYTE> want(512 * 3), got(512 * 3);
    auto ycc = [&](RowPath way, int pair, std::vector<BYTE>& out) {
        const BYTE* y0 = p.y.data() + size_t(2 * pair) * 512;
        yv12_to_jpeg_ycc_pair(way, y0, y0 + 512, p.u.data() + size_t(pair) * p.uvStride,
                              p.v.data() + size_t(pair) * p.uvStride, 512, out.data(), out.data() + 512,
                              out.data() + 1024, out.data() + 1280, 512, 256);
    };
    for (int pair = 0; pair < 256; ++pair) {
        ycc(RowPath::kScalar, pair, want);
        for (RowPath way : {RowPath::kSse2, RowPath::kAvx2}) {
            ycc(way, pair, got);
            ASSERT_TRUE(got == want) << "way " << int(way) << " row pair " << pair;
        }
    }
}

TEST(SnapshotRgb, EveryWayGivesTheSameBytesAtEverySize) {
    struct Size {
        int w, h, yStride;
    } sizes[] = {
        {1, 1, 1},   {2, 1, 2},       {1, 2, 1},     {2, 2, 2},       {3, 3, 3},     {7, 2, 7},       {8, 2, 8},
        {9, 3, 9},   {15, 4, 15},     {16, 2, 16},   {17, 5, 17},     {18, 2, 18},   {23, 2, 23},     {24, 2, 24},
        {31, 2, 31}, {32, 4, 32},     {33, 2, 33},   {34, 2, 40},     {47, 3, 47},   {48, 2, 48},     {49, 2, 64},
        {63, 6, 63}, {176, 120, 176}, {350, 7, 350}, {352, 288, 352}, {705, 5, 705}, {1920, 4, 2048}, {1922, 3, 1922},
    };
    for (const Size& s : sizes) {
        const Planes p(s.w, s.h, s.yStride, uint32_t(s.w * 1000 + s.h));
        for (Rgb24Order order : {Rgb24Order::kBgr, Rgb24Order::kRgb})
            for (bool bottomUp : {false, true}) {
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " order " << int(order)
                                                << (bottomUp ? " bottom-up" : " top-down"));
                const std::vector<BYTE> want = p.Convert(RowPath::kScalar, order, bottomUp);
                // The table loop writes the 2 x 2 blocks and nothing else.
                const size_t stride = size_t(s.w) * 3 + 5;
                for (size_t i = 0; i < want.size(); ++i) {
                    const size_t row = i / stride, col = i % stride;
                    const bool inBlocks = row < size_t(s.h & ~1) && col < size_t(s.w & ~1) * 3;
                    if (!inBlocks) {
                        ASSERT_EQ(want[i], kUntouched) << "byte " << i;
                    }
                }
                for (RowPath way : kWays)
                    EXPECT_TRUE(p.Convert(way, order, bottomUp) == want) << "way " << int(way);
            }
    }
}

TEST(SnapshotYcc, EveryWayGivesTheSameBytesAtEverySize) {
    // The encoder's rows are whole blocks of 8: lumaCols and chromaCols as
    // it sizes them, with guard bytes behind each row.
    constexpr int kGuard = 32;
    for (int w : {1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 23, 24, 31, 32, 33, 47, 48, 49, 63, 64, 65, 352, 705, 1920, 1922}) {
        const int lumaCols = (w + 7) / 8 * 8, chromaCols = ((w + 1) / 2 + 7) / 8 * 8;
        const Planes p(w, 2, w, uint32_t(w));
        for (bool black : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << w << (black ? ", black pair" : ""));
            std::vector<BYTE> want;
            for (RowPath way : kWays) {
                std::vector<BYTE> rows[4];
                for (int k = 0; k < 4; ++k)
                    rows[k].assign(size_t(k < 2 ? lumaCols : chromaCols) + kGuard, kUntouched);
                yv12_to_jpeg_ycc_pair(way, black ? nullptr : p.y.data(), p.y.data() + w, p.u.data(), p.v.data(), w,
                                      rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), lumaCols,
                                      chromaCols);
                std::vector<BYTE> all;
                for (auto& r : rows) {
                    EXPECT_TRUE(std::all_of(r.end() - kGuard, r.end(), [](BYTE b) { return b == kUntouched; }))
                        << "way " << int(way);
                    all.insert(all.end(), r.begin(), r.end() - kGuard);
                }
                if (way == RowPath::kScalar)
                    want = all;
                else
                    EXPECT_TRUE(all == want) << "way " << int(way);
            }
            if (black) {  // black, as the encoder sees it: luma 0, chroma 128
                EXPECT_TRUE(std::all_of(want.begin(), want.begin() + 2 * lumaCols, [](BYTE b) { return b == 0; }));
                EXPECT_TRUE(std::all_of(want.begin() + 2 * lumaCols, want.end(), [](BYTE b) { return b == 128; }));
            }
        }
    }
}
