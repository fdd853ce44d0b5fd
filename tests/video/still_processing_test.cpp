// Still-picture routines: the field blender on pictures with known field
// content, masks and fill rectangles at the edges and outside the picture,
// and the choice of step by mode and size.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "still_filter.h"
#include "still_processing.h"

namespace {

using Sample = std::function<int(int row, int col)>;

// A luma plane of exactly w x h bytes, so a read past it is caught by ASan.
std::vector<BYTE> Plane(int w, int h, const Sample& f) {
    std::vector<BYTE> p(size_t(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            p[size_t(r) * w + c] = BYTE(f(r, c));
    return p;
}

}  // namespace

TEST(StillBlend, FieldContentTable) {
    constexpr int kW = 32;
    // Inside the column groups (4 to 27) odd rows are replaced by the average
    // of their neighbours where the group looks combed.
    auto inGroups = [](int c) { return c >= 4 && c < kW - 4; };
    auto fields = [](int even, int odd) { return [=](int r, int) { return r % 2 ? odd : even; }; };
    struct Row {
        const char* what;
        int stride;
        int height;
        Sample in;
        Sample want;
    } rows[] = {
        {"combed fields: odd rows take the even rows' value", kW, 16, fields(100, 140),
         [&](int r, int c) { return r % 2 && inGroups(c) ? 100 : (r % 2 ? 140 : 100); }},
        {"a moving edge at another place in each field", kW, 16,
         [](int r, int c) { return (r % 2 ? c >= 12 : c >= 20) ? 200 : 50; },
         [&](int r, int c) {
             const int v = (r % 2 ? c >= 12 : c >= 20) ? 200 : 50;
             // Groups 12..19 differ between the fields; elsewhere both agree.
             return r % 2 && c >= 12 && c < 20 ? 50 : v;
         }},
        {"differences of 4 a sample stay below the threshold", kW, 16, fields(100, 104),
         [](int r, int) { return r % 2 ? 104 : 100; }},
        {"a progressive ramp is left alone", kW, 16, [](int r, int) { return 10 * r; },
         [](int r, int) { return 10 * r; }},
        {"a flat picture is left alone", kW, 16, [](int, int) { return 77; }, [](int, int) { return 77; }},
        {"a stride of 8 processes nothing", 8, 16, fields(100, 140), [](int r, int) { return r % 2 ? 140 : 100; }},
        // The last strip's rows past the plane read the last row of the same
        // field: row 15 of a 16-row picture blends rows 14 and 14.
        {"16 rows: the ninth row of the last strip", kW, 16,
         [](int r, int) { return r % 2 ? 140 : (r == 14 ? 60 : 100); },
         [&](int r, int c) {
             if (r % 2 == 0 || !inGroups(c))
                 return r % 2 ? 140 : (r == 14 ? 60 : 100);
             return r == 13 ? 80 : (r == 15 ? 60 : 100);
         }},
        {"13 rows: a short last strip, nothing past row 12 read or written", kW, 13, fields(100, 140),
         [&](int r, int c) { return r % 2 && inGroups(c) ? 100 : (r % 2 ? 140 : 100); }},
        {"one row", kW, 1, fields(100, 140), [](int, int) { return 100; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<BYTE> p = Plane(row.stride, row.height, row.in);
        deinterlace_blend(p.data(), row.stride, row.height);
        EXPECT_EQ(p, Plane(row.stride, row.height, row.want));
    }
}

TEST(StillMask, EdgesAndOutside) {
    constexpr int kW = 40, kH = 24;
    struct Row {
        const char* what;
        uint16_t word;  // every row of the mask
        int64_t x, y;
        int x0, x1, y0, y1;  // the inverted rectangle [x0, x1) x [y0, y1)
    } rows[] = {
        {"all bits set draws nothing", 0xFFFF, 0, 0, 0, 0, 0, 0},
        {"all bits clear: columns x + 1 to x + 16", 0x0000, 2, 3, 3, 19, 3, 19},
        {"the top bit is column x + 1", 0x7FFF, 2, 3, 3, 4, 3, 19},
        {"the low bit is column x + 16", 0xFFFE, 2, 3, 18, 19, 3, 19},
        {"right edge: nothing wraps into the next row", 0x0000, kW - 8, 0, kW - 7, kW, 0, 16},
        {"left of the picture", 0x0000, -10, 0, 0, 7, 0, 16},
        {"bottom edge", 0x0000, 0, kH - 4, 1, 17, kH - 4, kH},
        {"above the picture", 0x0000, 0, -20, 0, 0, 0, 0},
        {"far right, beyond 32-bit positions", 0x0000, int64_t{INT_MAX} + 100, 0, 0, 0, 0, 0},
        {"far below", 0x0000, 0, int64_t{INT_MAX} - 5, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BYTE mask[32];
        for (int r = 0; r < 16; ++r) {
            mask[2 * r] = BYTE(row.word >> 8);
            mask[2 * r + 1] = BYTE(row.word);
        }
        auto base = [](int r, int c) { return (r * 7 + c * 3) % 200; };
        std::vector<BYTE> p = Plane(kW, kH, base);
        draw_mask_16x16(row.x, row.y, kW, kH, mask, p.data());
        EXPECT_EQ(p, Plane(kW, kH, [&](int r, int c) {
                      const bool in = c >= row.x0 && c < row.x1 && r >= row.y0 && r < row.y1;
                      return in ? 255 - base(r, c) : base(r, c);
                  }));
    }
}

TEST(StillFillRect, EdgesAndRefusals) {
    constexpr int kW = 16, kH = 8;
    constexpr uint32_t kColour = 0x302010;  // Y 0x10, U 0x20, V 0x30
    struct Row {
        const char* what;
        int x, y, w, h, enable;
        bool drawn;
    } rows[] = {
        {"inside", 2, 2, 4, 4, 1, true},
        {"ends exactly at the right edge", 10, 0, 6, 2, 1, true},
        {"one pixel wider", 10, 0, 7, 2, 1, false},
        {"ends exactly at the bottom", 0, 6, 4, 2, 1, true},
        {"one row taller", 0, 6, 4, 3, 1, false},
        {"odd corner and size", 3, 1, 5, 3, 1, true},
        {"negative corner", -2, 0, 4, 2, 1, false},
        {"zero width", 2, 2, 0, 2, 1, false},
        {"negative height", 2, 2, 2, -2, 1, false},
        {"the sum overflows 32 bits", INT_MAX, 0, 10, 2, 1, false},
        {"not enabled", 2, 2, 4, 4, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Exactly one picture: a write past it is caught by ASan.
        std::vector<BYTE> pic(size_t(kW) * kH * 3 / 2, 0x80);
        fill_rect_i420(pic.data(), kW, kH, row.x, row.y, row.w, row.h, kColour, row.enable);
        std::vector<BYTE> want(pic.size(), 0x80);
        if (row.drawn) {
            for (int r = row.y; r < row.y + row.h; ++r)
                for (int c = row.x; c < row.x + row.w; ++c)
                    want[size_t(r) * kW + c] = 0x10;
            for (int r = row.y / 2; r < row.y / 2 + row.h / 2; ++r)
                for (int c = row.x / 2; c < row.x / 2 + row.w / 2; ++c) {
                    want[kW * kH + size_t(r) * kW / 2 + c] = 0x20;
                    want[kW * kH * 5 / 4 + size_t(r) * kW / 2 + c] = 0x30;
                }
        }
        EXPECT_EQ(pic, want);
    }
}

TEST(StillFilterTest, StepByModeAndSize) {
    using Step = StillFilter::Step;
    struct Row {
        int mode, w, h;
        Step step;
    } rows[] = {
        {0, 704, 576, Step::kFilter}, {0, 352, 480, Step::kFilter}, {0, 640, 480, Step::kNone},
        {1, 704, 576, Step::kBlend},  {3, 352, 576, Step::kBlend},  {1, 720, 576, Step::kNone},
        {1, 640, 480, Step::kNone},   {5, 640, 480, Step::kBlend},  {4, 640, 480, Step::kFilter},
        {4, 704, 576, Step::kNone},   {2, 704, 576, Step::kNone},   {7, 704, 480, Step::kNone},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StillFilter::StepFor(r.mode, r.w, r.h), r.step) << r.mode << " " << r.w << "x" << r.h;

    // The filter works through its buffer and leaves its result in both.
    StillFilter filter;
    const int w = 352, h = 480;
    std::vector<BYTE> pic(size_t(w) * h * 3 / 2);
    for (size_t i = 0; i < pic.size(); ++i)
        pic[i] = BYTE(i / w % 2 ? 200 : 40);  // alternate luma rows; chroma rows too
    std::vector<BYTE> before = pic;
    BYTE* shown = filter.Process(pic.data(), w, h, 0);
    ASSERT_NE(shown, pic.data());
    EXPECT_EQ(std::memcmp(shown, pic.data(), pic.size()), 0);
    // Each row meets both neighbours of the other field: (1 x 200 + 2 x 40 + 1 x 200 + 2) / 4.
    EXPECT_EQ(pic[size_t(w) * 10 + 5], 120);
    EXPECT_EQ(pic[size_t(w) * 11 + 5], 120);
    EXPECT_EQ(pic[5], (40 + 80 + 200 + 2) / 4) << "the top row stands in for the row above it";
    EXPECT_EQ(std::memcmp(pic.data() + size_t(w) * h, before.data() + size_t(w) * h, size_t(w) * h / 2), 0)
        << "chroma is copied";
    // Another size or mode: the picture itself, untouched.
    before = pic;
    EXPECT_EQ(filter.Process(pic.data(), w, h, 2), pic.data());
    EXPECT_EQ(pic, before);
}
