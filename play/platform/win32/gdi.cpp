/*
 * Keeps memory contexts and bitmaps in one registry and copies pixels between them, caller memory
 * and windows. A drawing call checks its arguments, turns the context handle into a Target, opens
 * a Canvas that locks the target's pixels, and lets ForClipped visit the rows that land on it. The
 * registry's mutex guards handles and selection, and each bitmap's own mutex guards its pixels.
 * The registry lock is let go before a pixel lock is taken, so a long blit does not hold up calls
 * that only look up handles.
 */
#include "gdi.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "headless_windows.h"
#include "window_api.h"
#include "window_pixels.h"

namespace {

constexpr int kMaxSide = HeadlessWindows::kMaxSide;
// Handles are tagged serial numbers, never reused.
constexpr uintptr_t kDcBase = uintptr_t(0xDD) << 40;
// The tag sits above bit 39, so context and bitmap handles stay apart while serials are below
// 2^40: serial 5 is 0xDD0000000005 as a context and 0xB10000000005 as a bitmap.
constexpr uintptr_t kBitmapBase = uintptr_t(0xB1) << 40;
// Registry::next starts at 1, so no created bitmap gets this handle.
constexpr uintptr_t kStockBitmap = kBitmapBase;  // serial 0

struct Bitmap {
    std::mutex mutex;  // the pixels
    int width = 1;
    int height = 1;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(1, 0);
    // The key of the context that holds the bitmap, or 0. It must agree with MemoryDC::bitmap, as
    // DeleteObject relies on it. The stock bitmap leaves it at 0 because many contexts may hold
    // that one at once.
    uintptr_t selectedIn = 0;  // under the registry's mutex
};

struct MemoryDC {
    uintptr_t bitmap = kStockBitmap;
    int mode = BLACKONWHITE;
};

struct Registry {
    std::mutex mutex;  // the maps and every bitmap's selectedIn
    std::map<uintptr_t, MemoryDC> dcs;
    std::map<uintptr_t, std::shared_ptr<Bitmap>> bitmaps;
    std::shared_ptr<Bitmap> stock = std::make_shared<Bitmap>();
    uintptr_t next = 1;

    // The caller holds the mutex. The shared pointer returned keeps the pixels alive after the
    // lock is released, even if the handle is deleted meanwhile.
    std::shared_ptr<Bitmap> BitmapOf(uintptr_t h) {
        if (h == kStockBitmap)
            return stock;
        auto it = bitmaps.find(h);
        return it == bitmaps.end() ? nullptr : it->second;
    }
};

Registry& Objects() {
    static Registry registry;
    return registry;
}

uintptr_t Key(const void* h) { return reinterpret_cast<uintptr_t>(h); }

// What a context draws into: a memory context's bitmap, or a window's
// pixels seen from the context's origin.
struct Target {
    std::shared_ptr<Bitmap> bitmap;
    HWND hWnd = nullptr;
    int offX = 0;  // context (x, y) is pixel (x - offX, y - offY)
    int offY = 0;
};

// Looks among the memory contexts first and asks the window layer only after the registry lock is
// gone. On success a set bitmap means a memory context; otherwise hWnd names the window.
bool Resolve(HDC hDC, Target* t) {
    {
        Registry& r = Objects();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.dcs.find(Key(hDC));
        if (it != r.dcs.end()) {
            t->bitmap = r.BitmapOf(it->second.bitmap);
            return t->bitmap != nullptr;
        }
    }
    bool whole = false;
    if (!WindowDCInfo(hDC, &t->hWnd, &whole))
        return false;
    // A whole-window context has its origin at the frame's outer corner, while the pixels begin at
    // the client area. With a client area 8 right of and 30 below that corner, context point (8,
    // 30) is pixel (0, 0).
    if (whole) {
        POINT client{0, 0};
        RECT outer;
        if (!ClientToScreen(t->hWnd, &client) || !GetWindowRect(t->hWnd, &outer))
            return false;
        t->offX = client.x - outer.left;
        t->offY = client.y - outer.top;
    }
    return true;
}

// The pixels of a target, locked while the object lives.
class Canvas {
public:
    // A bitmap target whose mutex the caller already holds passes locked.
    Canvas(const Target& t, bool locked) {
        if (t.bitmap) {
            // A std::mutex must not be locked again by the thread that holds it, hence the flag
            // for StretchBlt, which has locked already.
            if (!locked)
                m_lock = std::unique_lock<std::mutex>(t.bitmap->mutex);
            bits = t.bitmap->pixels.data();
            width = t.bitmap->width;
            height = t.bitmap->height;
        } else {
            m_window = std::make_unique<WindowPixels>(t.hWnd);
            // bits stays null when the window's pixels cannot be had; callers test it before
            // drawing.
            if (!m_window->Locked())
                return;
            bits = m_window->Bits();
            width = m_window->Width();
            height = m_window->Height();
            stride = m_window->Stride() / 4;
            return;
        }
        stride = width;
    }
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // pixels

private:
    std::unique_lock<std::mutex> m_lock;
    std::unique_ptr<WindowPixels> m_window;
};

// Source position of destination pixel d of D, over S source pixels:
// the nearest one to the destination pixel's centre.
inline int64_t Nearest(int64_t d, int64_t S, int64_t D) { return ((2 * d + 1) * S) / (2 * D); }

// An empty destination is allowed and has no pixels to draw, so Nearest never divides by its zero
// size. An empty source is refused, as there would be no pixel to pick.
bool SizesOk(int dw, int dh, int sw, int sh) { return dw >= 0 && dh >= 0 && sw > 0 && sh > 0; }

// The sums are 64-bit so that a large x plus w cannot wrap round and pass. Negative sizes are not
// caught here; SizesOk must run first.
bool Inside(int x, int y, int w, int h, int width, int height) {
    return x >= 0 && y >= 0 && int64_t(x) + w <= width && int64_t(y) + h <= height;
}

// Runs fn(targetRow, dy, x0, x1) over the destination rows and the columns
// [x0, x1) of the rectangle that fall on the canvas.
template <typename Fn>
void ForClipped(const Canvas& c, const Target& t, int xDest, int yDest, int dw, int dh, Fn fn) {
    // The limits count from the rectangle's own corner. With no offset, a canvas 100 wide and a
    // rectangle 50 wide at xDest -10, x0 is 10 and x1 is 50, landing on pixels 0 to 39. row[0]
    // stands for the rectangle's left edge, which may lie off the canvas, so fn may touch only
    // columns from x0 up to x1.
    const int64_t x0 = std::max<int64_t>(0, int64_t(t.offX) - xDest);
    const int64_t x1 = std::min<int64_t>(dw, int64_t(c.width) + t.offX - xDest);
    const int64_t y0 = std::max<int64_t>(0, int64_t(t.offY) - yDest);
    const int64_t y1 = std::min<int64_t>(dh, int64_t(c.height) + t.offY - yDest);
    for (int64_t dy = y0; dy < y1; ++dy) {
        uint32_t* row = c.bits + static_cast<size_t>(yDest + dy - t.offY) * c.stride + (xDest - t.offX);
        fn(row, dy, x0, x1);
    }
}

}  // namespace

void GdiBuildTable() { Objects(); }

HDC CreateCompatibleDC(HDC hDC) {
    Target ignored;
    if (hDC && !Resolve(hDC, &ignored))
        return nullptr;
    Registry& r = Objects();
    std::lock_guard<std::mutex> lock(r.mutex);
    const uintptr_t h = kDcBase + r.next++;
    try {
        r.dcs.emplace(h, MemoryDC{});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return reinterpret_cast<HDC>(h);
}

BOOL DeleteDC(HDC hDC) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.dcs.find(Key(hDC));
    if (it == r.dcs.end())
        return FALSE;
    // Without this the bitmap would count as selected for good, and DeleteObject would refuse it.
    if (auto b = r.BitmapOf(it->second.bitmap); b && b != r.stock)
        b->selectedIn = 0;
    r.dcs.erase(it);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC hDC, int w, int h) {
    Target ignored;
    if (!hDC || !Resolve(hDC, &ignored) || w < 0 || h < 0 || w > kMaxSide || h > kMaxSide)
        return nullptr;
    if (w == 0 || h == 0)
        w = h = 1;
    std::shared_ptr<Bitmap> b;
    try {
        // Allocated and cleared before the registry is locked, so a big bitmap does not delay
        // other calls.
        b = std::make_shared<Bitmap>();
        b->pixels.assign(static_cast<size_t>(w) * h, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    b->width = w;
    b->height = h;
    Registry& r = Objects();
    std::lock_guard<std::mutex> lock(r.mutex);
    const uintptr_t handle = kBitmapBase + r.next++;
    try {
        r.bitmaps.emplace(handle, std::move(b));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return reinterpret_cast<HBITMAP>(handle);
}

HGDIOBJ SelectObject(HDC hDC, HGDIOBJ hObject) {
    Registry& r = Objects();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto dc = r.dcs.find(Key(hDC));
    auto b = r.BitmapOf(Key(hObject));
    if (dc == r.dcs.end() || !b)
        return nullptr;
    // Selecting a bitmap again into the context that already holds it is allowed.
    if (b != r.stock && b->selectedIn && b->selectedIn != Key(hDC))
        return nullptr;
    const uintptr_t previous = dc->second.bitmap;
    // The old bitmap is released before the new one is marked. When both are the same, the other
    // order would leave selectedIn at 0 on a bitmap still in use, and DeleteObject would then
    // remove it.
    if (auto old = r.BitmapOf(previous); old && old != r.stock)
        old->selectedIn = 0;
    if (b != r.stock)
        b->selectedIn = Key(hDC);
    dc->second.bitmap = Key(hObject);
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ hObject) {
    if (Key(hObject) == kStockBitmap)
        return TRUE;
    Registry& r = Objects();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.bitmaps.find(Key(hObject));
    if (it == r.bitmaps.end() || it->second->selectedIn)
        return FALSE;
    // Drops only the registry's reference; a blit that has already resolved the bitmap keeps its
    // pixels until it ends.
    r.bitmaps.erase(it);
    return TRUE;
}

// The mode is stored just to be handed back by the next call; the stretching code does not read
// it. Window contexts store none and report BLACKONWHITE each time.
int SetStretchBltMode(HDC hDC, int nMode) {
    Registry& r = Objects();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.dcs.find(Key(hDC));
        if (it != r.dcs.end()) {
            const int previous = it->second.mode;
            it->second.mode = nMode;
            return previous;
        }
    }
    return WindowFromDC(hDC) ? BLACKONWHITE : 0;
}

int StretchDIBits(HDC hDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight, const void* pBits, const BITMAPINFO* pInfo, UINT nUsage, DWORD nRop) {
    if (!pBits || !pInfo || nUsage != DIB_RGB_COLORS || nRop != SRCCOPY)
        return 0;
    const BITMAPINFOHEADER& h = pInfo->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
        (h.biBitCount != 24 && h.biBitCount != 32))
        return 0;
    const int width = h.biWidth;
    // INT32_MIN has no positive counterpart in an int, so it becomes 0 and the next test refuses
    // it.
    const int height = h.biHeight == INT32_MIN ? 0 : std::abs(h.biHeight);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    if (!SizesOk(nDestWidth, nDestHeight, nSrcWidth, nSrcHeight) ||
        !Inside(xSrc, ySrc, nSrcWidth, nSrcHeight, width, height))
        return 0;
    Target t;
    if (!Resolve(hDC, &t))
        return 0;
    Canvas c(t, false);
    if (!c.bits)
        return 0;
    const bool bottomUp = h.biHeight > 0;
    const size_t bytesPerPixel = h.biBitCount / 8;
    // Rows are rounded up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which take 3
    // words or 12 bytes.
    const size_t stride = ((size_t(width) * h.biBitCount + 31) / 32) * 4;
    // The source rectangle's top row, counted from the picture's top.
    const int64_t top = bottomUp ? int64_t(height) - ySrc - nSrcHeight : ySrc;
    const BYTE* bits = static_cast<const BYTE*>(pBits);
    ForClipped(c, t, xDest, yDest, nDestWidth, nDestHeight, [&](uint32_t* row, int64_t dy, int64_t x0, int64_t x1) {
        const int64_t iy = top + Nearest(dy, nSrcHeight, nDestHeight);
        // For a bottom-up picture of 10 rows with ySrc 2 and nSrcHeight 3, top is 5, so picture
        // rows 5 to 7 are read from memory rows 4 down to 2.
        const BYTE* src = bits + size_t(bottomUp ? height - 1 - iy : iy) * stride;
        for (int64_t dx = x0; dx < x1; ++dx) {
            const BYTE* p = src + size_t(xSrc + Nearest(dx, nSrcWidth, nDestWidth)) * bytesPerPixel;
            // Bytes are stored blue, green, red. A fourth source byte is ignored and the pixel's
            // top byte is 0.
            row[dx] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    });
    // The full source height, even when clipping left out some or all of the rows.
    return nSrcHeight;
}

BOOL StretchBlt(HDC hDest, int xDest, int yDest, int nDestWidth, int nDestHeight, HDC hSrc, int xSrc, int ySrc,
                int nSrcWidth, int nSrcHeight, DWORD nRop) {
    if (nRop != SRCCOPY || !SizesOk(nDestWidth, nDestHeight, nSrcWidth, nSrcHeight))
        return FALSE;
    Target src, dst;
    // The source must be a memory context. One bitmap on both sides is refused, since its single
    // mutex would have to be locked twice.
    if (!Resolve(hSrc, &src) || !src.bitmap || !Resolve(hDest, &dst) || src.bitmap == dst.bitmap)
        return FALSE;
    // Two bitmaps are locked together, so two blits between them in
    // opposite directions cannot wait for each other.
    std::unique_lock<std::mutex> srcLock(src.bitmap->mutex, std::defer_lock);
    std::unique_lock<std::mutex> dstLock;
    if (dst.bitmap) {
        dstLock = std::unique_lock<std::mutex>(dst.bitmap->mutex, std::defer_lock);
        std::lock(srcLock, dstLock);
    } else {
        srcLock.lock();
    }
    const Bitmap& s = *src.bitmap;
    if (!Inside(xSrc, ySrc, nSrcWidth, nSrcHeight, s.width, s.height))
        return FALSE;
    Canvas c(dst, true);
    if (!c.bits)
        return FALSE;
    ForClipped(c, dst, xDest, yDest, nDestWidth, nDestHeight, [&](uint32_t* row, int64_t dy, int64_t x0, int64_t x1) {
        const uint32_t* from = s.pixels.data() + size_t(ySrc + Nearest(dy, nSrcHeight, nDestHeight)) * s.width + xSrc;
        if (nSrcWidth == nDestWidth) {
            std::copy(from + x0, from + x1, row + x0);
            return;
        }
        // Stretching 2 source pixels over 4 picks 0, 0, 1, 1; shrinking 4 to 2 picks 1 and 3.
        for (int64_t dx = x0; dx < x1; ++dx)
            row[dx] = from[Nearest(dx, nSrcWidth, nDestWidth)];
    });
    return TRUE;
}

int LiveGdiObjects() {
    Registry& r = Objects();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int>(r.dcs.size() + r.bitmaps.size());
}
