// The GDI layer: device-independent bitmaps stretched into memory bitmaps,
// blits into windows, and the rules of its objects.
#include <gtest/gtest.h>

#include <vector>

#include "display_fixture.h"
#include "gdi.h"

namespace {

class GdiTest : public DisplayFixture {
protected:
    void TearDown() override {
        EXPECT_EQ(LiveGdiObjects(), 0);
        DisplayFixture::TearDown();
    }
};

// A 4 x 4 bitmap whose pixel (x, y) from the top is 0x00yyxx10 when drawn.
std::vector<uint8_t> Dib(int bits, bool bottomUp, BITMAPINFO* info) {
    const int bpp = bits / 8, stride = (4 * bpp + 3) & ~3;
    std::vector<uint8_t> b(size_t(stride) * 4, 0xEE);
    for (int y = 0; y < 4; ++y) {
        uint8_t* row = b.data() + size_t(bottomUp ? 3 - y : y) * stride;
        for (int x = 0; x < 4; ++x) {
            row[x * bpp + 0] = 0x10;
            row[x * bpp + 1] = uint8_t(x);
            row[x * bpp + 2] = uint8_t(y);
        }
    }
    *info = BITMAPINFO{};
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = 4;
    info->bmiHeader.biHeight = bottomUp ? 4 : -4;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = WORD(bits);
    info->bmiHeader.biCompression = BI_RGB;
    return b;
}

constexpr uint32_t At(int x, int y) { return uint32_t(y) << 16 | uint32_t(x) << 8 | 0x10; }

TEST_F(GdiTest, SourceRectanglesOfBitmapsOfBothRowOrders) {
    HWND w = MakeWindow(8, 8);
    HDC wdc = GetDC(w);
    HDC mdc = CreateCompatibleDC(wdc);
    HBITMAP bmp = CreateCompatibleBitmap(wdc, 8, 8);
    HGDIOBJ stock = SelectObject(mdc, bmp);
    ASSERT_NE(stock, nullptr);
    const struct {
        int bits;
        bool bottomUp;
        int ySrc;    // of the rectangle 2 x 2 at x 1
        int topRow;  // the picture row it starts at, from the top
    } cases[] = {
        {24, true, 0, 2},  // a bottom-up bitmap counts from its bottom row
        {24, true, 2, 0},
        {24, false, 1, 1},
        {32, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.bottomUp << " " << c.ySrc);
        BITMAPINFO info;
        std::vector<uint8_t> bits = Dib(c.bits, c.bottomUp, &info);
        // Twice the size: every source pixel becomes 2 x 2.
        EXPECT_EQ(StretchDIBits(mdc, 0, 0, 4, 4, 1, c.ySrc, 2, 2, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
        EXPECT_TRUE(StretchBlt(wdc, 0, 0, 4, 4, mdc, 0, 0, 4, 4, SRCCOPY));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Pixel(w, x, y), At(1 + x / 2, c.topRow + y / 2)) << x << "," << y;
        // Rectangles outside the bitmap are refused.
        EXPECT_EQ(StretchDIBits(mdc, 0, 0, 4, 4, 3, 0, 2, 2, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
        EXPECT_EQ(StretchDIBits(mdc, 0, 0, 4, 4, 0, -1, 2, 2, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
    }
    EXPECT_FALSE(StretchBlt(wdc, 0, 0, 4, 4, mdc, 6, 6, 4, 4, SRCCOPY));
    // A blit is clipped to the client area.
    EXPECT_TRUE(StretchBlt(wdc, 6, 6, 8, 8, mdc, 0, 0, 8, 8, SRCCOPY));
    EXPECT_EQ(Pixel(w, 7, 7), At(1, 1));
    SelectObject(mdc, stock);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteDC(mdc));
    ReleaseDC(w, wdc);
}

TEST_F(GdiTest, ABitmapBelongsToOneContextAndOutlivesIt) {
    HWND w = MakeWindow(4, 4);
    HDC wdc = GetWindowDC(w);
    HDC a = CreateCompatibleDC(wdc), b = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(wdc, 4, 4);
    EXPECT_EQ(LiveGdiObjects(), 3);
    EXPECT_NE(SelectObject(a, bmp), nullptr);
    EXPECT_EQ(SelectObject(b, bmp), nullptr);  // selected into a already
    EXPECT_FALSE(DeleteObject(bmp));           // still selected
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_NE(SelectObject(b, bmp), nullptr);  // free again
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_EQ(LiveGdiObjects(), 1);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_EQ(CreateCompatibleBitmap(wdc, -1, 4), nullptr);
    EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(uintptr_t(1))), nullptr);
    EXPECT_TRUE(DeleteObject(CreateCompatibleBitmap(wdc, 0, 0)));  // a 1 x 1 bitmap
    EXPECT_FALSE(DeleteDC(wdc));                                   // a window's context is released, not deleted
    EXPECT_EQ(ReleaseDC(w, wdc), 1);
}

}  // namespace
