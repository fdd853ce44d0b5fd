// Headless windows: geometry, pixels and posted messages, through the host
// functions and the window services the library uses.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qlplayer_host.h"
#include "window_api.h"
#include "window_pixels.h"

namespace {
// Asks for the size first, then reads into a buffer of exactly that size, without gaps between
// rows: pixel (x, y) is at px[y * width + x]. The window must still exist.
std::vector<uint32_t> Read(HWND w, LONG* width = nullptr, LONG* height = nullptr) {
    LONG cw = 0, ch = 0;
    QLW_ReadPixels(w, nullptr, 0, &cw, &ch);
    std::vector<uint32_t> px(static_cast<size_t>(cw) * ch);
    EXPECT_EQ(QLW_ReadPixels(w, px.data(), DWORD(px.size() * 4), &cw, &ch), 1);
    if (width)
        *width = cw;
    if (height)
        *height = ch;
    return px;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

TEST(HeadlessWindows, GeometryOfFramedMovedAndMinimizedWindows) {
    // The frame adds a border left, right and below, and border plus caption above. A 320 x 240
    // client thus gives a window 320 + 2 * fl wide and 240 + fl + ft high.
    const int fl = QLW_FRAME_BORDER, ft = QLW_FRAME_BORDER + QLW_FRAME_CAPTION;
    struct Case {
        BOOL frame, minimized;
        LONG x, y;
        RECT client, window;
        POINT origin;  // client (0, 0) on the screen
    } cases[] = {
        {0, 0, 0, 0, {0, 0, 320, 240}, {0, 0, 320, 240}, {0, 0}},
        {0, 0, 1920, -50, {0, 0, 320, 240}, {1920, -50, 2240, 190}, {1920, -50}},
        {1, 0, 100, 50, {0, 0, 320, 240}, {100, 50, 100 + 320 + 2 * fl, 50 + 240 + fl + ft}, {100 + fl, 50 + ft}},
        {1, 1, 100, 50, {0, 0, 0, 0}, {-32000, -32000, -31840, -31972}, {-32000 + fl, -32000 + ft}},
        {0, 1, 100, 50, {0, 0, 0, 0}, {-32000, -32000, -31840, -31972}, {-32000, -32000}},
    };
    for (const auto& c : cases) {
        HWND w = QLW_CreateWindow(320, 240, c.frame, c.minimized);
        ASSERT_NE(w, nullptr);
        // For a minimized window the position set here does not show: its window rectangle stays
        // at (-32000, -32000), 160 x 28 in size, with or without a frame.
        ASSERT_EQ(QLW_SetWindowPos(w, c.x, c.y), 1);
        RECT client{}, window{};
        POINT origin{0, 0};
        EXPECT_TRUE(GetClientRect(w, &client));
        EXPECT_TRUE(GetWindowRect(w, &window));
        EXPECT_TRUE(ClientToScreen(w, &origin));
        EXPECT_TRUE(SameRect(client, c.client)) << c.frame << c.minimized << " " << client.right;
        EXPECT_TRUE(SameRect(window, c.window)) << c.frame << c.minimized << " " << window.left;
        EXPECT_EQ(origin.x, c.origin.x);
        EXPECT_EQ(origin.y, c.origin.y);
        EXPECT_EQ(IsIconic(w), c.minimized);
        EXPECT_TRUE(IsWindow(w));
        // Restoring gives the client area back; the pixels stayed all along.
        LONG pw = 0, ph = 0;
        Read(w, &pw, &ph);
        EXPECT_EQ(pw, 320);
        EXPECT_EQ(ph, 240);
        ASSERT_EQ(QLW_SetMinimized(w, 0), 1);
        EXPECT_TRUE(GetClientRect(w, &client));
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(QLW_DestroyWindow(w), 1);
        EXPECT_FALSE(IsWindow(w));
        EXPECT_FALSE(GetClientRect(w, &client));
        EXPECT_EQ(QLW_DestroyWindow(w), 0);
    }
    // Sides may be zero, as the empty window below shows, but a negative one is refused, and so is
    // 16385.
    EXPECT_EQ(QLW_CreateWindow(-1, 10, 0, 0), nullptr);
    EXPECT_EQ(QLW_CreateWindow(10, 16385, 0, 0), nullptr);
    HWND empty = QLW_CreateWindow(0, 0, 0, 0);
    ASSERT_NE(empty, nullptr);
    RECT r{1, 1, 1, 1};
    EXPECT_TRUE(GetClientRect(empty, &r));
    EXPECT_TRUE(SameRect(r, RECT{0, 0, 0, 0}));
    QLW_DestroyWindow(empty);
    // A handle no headless window owns is no window (no window system here).
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(uintptr_t(0x4000001))));
    EXPECT_FALSE(IsWindow(nullptr));
}

TEST(HeadlessWindows, WrittenPixelsAreClippedToTheClientArea) {
    HWND w = QLW_CreateWindow(8, 6, 1, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(QLW_FillWindow(w, 0x00102030), 1);
    // A 4 x 3 block, stride of 5 pixels, each pixel naming its source place.
    std::vector<uint32_t> block(5 * 3);
    // Column 4 is padding between rows: a writer that ignored the stride would put it into the
    // window. Pixel (3, 2) is 0x00AA0203.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            block[y * 5 + x] = 0x00AA0000u | (y << 8) | x;
    // The places cover no clipping, blocks cut at the top left and bottom right, and blocks just
    // outside on the left, right and below. The last lies far away, yet 2147483600 + 3 still fits
    // an int.
    struct Case {
        int x, y;
    } cases[] = {{0, 0}, {-2, -1}, {6, 4}, {-4, 0}, {8, 0}, {2, 6}, {-100000, 2147483600}};
    for (const auto& c : cases) {
        ASSERT_EQ(QLW_FillWindow(w, 0x00102030), 1);
        EXPECT_TRUE(WriteWindowPixels(w, c.x, c.y, 4, 3, block.data(), 5 * 4));
        auto px = Read(w);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Maps a window pixel back into the block. At (-2, -1) window pixel (0, 0) takes
                // source (2, 1), which is block[7] or 0x00AA0102.
                int sx = x - c.x, sy = y - c.y;
                bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                uint32_t want = inside ? block[sy * 5 + sx] : 0x00102030u;
                ASSERT_EQ(px[y * 8 + x], want) << c.x << "," << c.y << " at " << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(WriteWindowPixels(w, 0, 0, 4, 3, block.data(), 3 * 4));  // stride shorter than a row
    EXPECT_FALSE(WriteWindowPixels(w, 0, 0, 4, 3, nullptr, 5 * 4));

    // A resize keeps the overlap and blackens the rest; the lock sees the new size.
    ASSERT_EQ(QLW_FillWindow(w, 0x00FFFFFF), 1);
    ASSERT_EQ(QLW_SetClientSize(w, 10, 3), 1);
    {
        WindowPixels lock(w);
        ASSERT_TRUE(lock.Locked());
        EXPECT_EQ(lock.Width(), 10);
        EXPECT_EQ(lock.Height(), 3);
        EXPECT_EQ(lock.Stride(), 40);
        // Column 7 was the last of the old width of 8, column 8 is the first new one.
        EXPECT_EQ(lock.Row(2)[7], 0x00FFFFFFu);
        EXPECT_EQ(lock.Row(2)[8], 0u);
        lock.Row(1)[9] = 0x00123456;
    }
    LONG pw = 0, ph = 0;
    auto px = Read(w, &pw, &ph);
    EXPECT_EQ(px[1 * 10 + 9], 0x00123456u);
    // Erasing blackens the rectangle, clipped.
    RECT erase{8, -5, 50, 2};
    // On 10 x 3 pixels this leaves columns 8 and 9 of rows 0 and 1, right and bottom being
    // exclusive. The pixel written through the lock goes, column 7 stays.
    EXPECT_TRUE(InvalidateRect(w, &erase, TRUE));
    px = Read(w);
    EXPECT_EQ(px[1 * 10 + 9], 0u);
    EXPECT_EQ(px[1 * 10 + 7], 0x00FFFFFFu);
    EXPECT_EQ(px[2 * 10 + 9], 0u);  // black since the resize

    // Too small a buffer copies nothing but tells the size.
    std::vector<uint32_t> small(29, 7);
    // The window needs 30 pixels, 120 bytes; 29 are offered, and not even a part is copied.
    EXPECT_EQ(QLW_ReadPixels(w, small.data(), DWORD(small.size() * 4), &pw, &ph), 0);
    EXPECT_EQ(pw, 10);
    EXPECT_EQ(ph, 3);
    EXPECT_EQ(small[0], 7u);
    QLW_DestroyWindow(w);
    // The marker shows that a destroyed window, unlike a small buffer, leaves the size untouched.
    pw = ph = 99;
    EXPECT_EQ(QLW_ReadPixels(w, small.data(), DWORD(small.size() * 4), &pw, &ph), 0);
    EXPECT_EQ(pw, 99);
    EXPECT_FALSE(WriteWindowPixels(w, 0, 0, 4, 3, block.data(), 5 * 4));
    EXPECT_FALSE(WindowPixels(w).Locked());
}

TEST(HeadlessWindows, PostedMessagesAreTakenInOrderAndTheQueueIsBounded) {
    HWND w = QLW_CreateWindow(16, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(PostMessageA(nullptr, 0x400, 1, 2));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(uintptr_t(12345)), 0x400, 1, 2));
    UINT msg = 0;
    uintptr_t wp = 0;
    intptr_t lp = 0;
    EXPECT_EQ(QLW_TakeMessage(w, &msg, &wp, &lp), 0);

    // Full-width parameters travel unchanged.
    ASSERT_TRUE(PostMessageA(w, 0x500, 7, -7));
    ASSERT_TRUE(PostMessageA(w, 0x501, UINTPTR_MAX, INTPTR_MIN));
    EXPECT_EQ(QLW_TakeMessage(w, &msg, &wp, &lp), 1);
    EXPECT_EQ(msg, 0x500u);
    EXPECT_EQ(wp, 7u);
    EXPECT_EQ(lp, -7);
    EXPECT_EQ(QLW_TakeMessage(w, &msg, &wp, &lp), 1);
    EXPECT_EQ(msg, 0x501u);
    EXPECT_EQ(wp, UINTPTR_MAX);
    EXPECT_EQ(lp, INTPTR_MIN);
    // Null outputs are accepted. The 0 also shows the queue is empty, so the loop below can fill
    // it with exactly QLW_MESSAGE_LIMIT messages.
    EXPECT_EQ(QLW_TakeMessage(w, nullptr, nullptr, nullptr), 0);

    for (int i = 0; i < QLW_MESSAGE_LIMIT; ++i)
        ASSERT_TRUE(PostMessageA(w, 0x400, WPARAM(i), 0)) << i;
    EXPECT_FALSE(PostMessageA(w, 0x400, 0, 0));  // full: refused, not waiting
    EXPECT_EQ(QLW_TakeMessage(w, &msg, &wp, &lp), 1);
    EXPECT_EQ(wp, 0u);
    // One message was taken, so one post fits and the next is refused.
    EXPECT_TRUE(PostMessageA(w, 0x401, 0, 0));  // room again
    EXPECT_FALSE(PostMessageA(w, 0x401, 0, 0));

    EXPECT_EQ(QLW_DestroyWindow(w), 1);
    EXPECT_FALSE(PostMessageA(w, 0x400, 0, 0));
    EXPECT_EQ(QLW_TakeMessage(w, &msg, &wp, &lp), 0);
}

TEST(HeadlessWindowsConcurrency, WaitingHostSeesPostsFromOtherThreads) {
    HWND w = QLW_CreateWindow(4, 4, 0, 0);
    ASSERT_NE(w, nullptr);
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([w, t] {
            for (int i = 0; i < kEach; ++i) {
                // A full queue refuses a post instead of blocking, so the poster tries again; a
                // dropped message would leave the host below waiting for one that never comes.
                while (!PostMessageA(w, 0x400 + t, WPARAM(i), LPARAM(t)))
                    std::this_thread::yield();
                // Mixes pixel writes into the message traffic: each thread has its own column t,
                // and the value of i serves as the pixel.
                WriteWindowPixels(w, t, 0, 1, 1, reinterpret_cast<const uint32_t*>(&i), 4);
            }
        });
    }
    // Posts of different threads may mix freely, hence one counter per thread.
    int next[kThreads] = {};
    for (int got = 0; got < kThreads * kEach; ++got) {
        UINT msg = 0;
        uintptr_t wp = 0;
        intptr_t lp = 0;
        ASSERT_EQ(QLW_WaitMessage(w, 60000, &msg, &wp, &lp), 1) << got;
        int t = static_cast<int>(lp);
        ASSERT_EQ(msg, UINT(0x400 + t));
        // Each poster's messages arrive in the order it posted them.
        ASSERT_EQ(wp, uintptr_t(next[t]++));
    }
    // A poster still writes a pixel after its last post, so having all 2000 messages does not mean
    // the threads are done. They are joined before the window goes.
    for (auto& p : posters)
        p.join();
    // A host waiting on a window that goes away is released.
    std::thread destroyer([w] { QLW_DestroyWindow(w); });
    // The destroy may come before or during this wait; either way it must return 0.
    EXPECT_EQ(QLW_WaitMessage(w, 60000, nullptr, nullptr, nullptr), 0);
    destroyer.join();
}
