/*
 * Keeps a registry of windows that exist only in memory, each with its own size, position, pixel
 * buffer and message queue. Calls that take a handle first resolve it to a shared pointer under
 * the registry's lock, then lock that window alone, so work on one window doesn't hold up lookups
 * of others. The two locks are taken one after the other, never nested. A window erased from the
 * map lives on until the last call or lease using it lets go.
 */
#include "headless_windows.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {
// Headless handles lie above 32 bits, so they never meet the 32-bit ids of a
// window system's windows; serial numbers are never reused.
constexpr uintptr_t kHandleBase = uintptr_t(0x51) << 32;
}  // namespace

// Holds the window's mutex for as long as it lives, so a resize cannot swap the buffer away under
// bits. The holding thread must not meanwhile call a method that locks the same window: the mutex
// is not recursive.
class HeadlessWindows::Lease : public PixelLease {
public:
    explicit Lease(std::shared_ptr<Window> w) : m_window(std::move(w)), m_lock(m_window->mutex) {
        bits = m_window->pixels.data();
        width = m_window->width;
        height = m_window->height;
        stride = width * 4;
    }

private:
    // Declared before the lock, so it is destroyed after it: the mutex is released before the
    // window that contains it can be freed.
    std::shared_ptr<Window> m_window;
    std::unique_lock<std::mutex> m_lock;
};

HeadlessWindows& HeadlessWindows::Instance() {
    static HeadlessWindows windows;
    return windows;
}

// Zero is a valid side and gives an empty buffer. The upper limit keeps the stride small: 16384 *
// 4 = 65536 bytes.
bool HeadlessWindows::ValidSize(int width, int height) {
    return width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide;
}

HWND HeadlessWindows::Create(int width, int height, bool frame, bool minimized) {
    if (!ValidSize(width, height))
        return nullptr;
    std::shared_ptr<Window> w;
    try {
        w = std::make_shared<Window>();
        w->pixels.assign(static_cast<size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    w->frame = frame;
    w->minimized = minimized;
    w->width = width;
    w->height = height;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first window gets 0x5100000001, the next 0x5100000002.
    uintptr_t handle = kHandleBase + m_nextSerial++;
    m_windows.emplace(handle, std::move(w));
    return reinterpret_cast<HWND>(handle);
}

std::shared_ptr<HeadlessWindows::Window> HeadlessWindows::Find(HWND hWnd) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(reinterpret_cast<uintptr_t>(hWnd));
    return it == m_windows.end() ? nullptr : it->second;
}

bool HeadlessWindows::Destroy(HWND hWnd) {
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(reinterpret_cast<uintptr_t>(hWnd));
        if (it == m_windows.end())
            return false;
        // Takes over the map's share, so the window outlives the erase and can still be locked
        // below. An open lease delays that second lock, but the handle already finds nothing.
        w = std::move(it->second);
        m_windows.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->alive = false;
        w->queue.clear();
    }
    // Wakes every waiting TakeMessage, which sees alive cleared and returns false at once.
    w->posted.notify_all();
    return true;
}

bool HeadlessWindows::SetPosition(HWND hWnd, int x, int y) {
    auto w = Find(hWnd);
    if (!w)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    w->x = x;
    w->y = y;
    return true;
}

bool HeadlessWindows::SetClientSize(HWND hWnd, int width, int height) {
    auto w = Find(hWnd);
    if (!w || !ValidSize(width, height))
        return false;
    // The new buffer is made before the lock is taken, so running out of memory leaves the window
    // as it was.
    std::vector<uint32_t> pixels;
    try {
        pixels.assign(static_cast<size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(w->mutex);
    int cw = std::min(width, w->width), ch = std::min(height, w->height);
    for (int row = 0; row < ch; ++row) {
        // Each buffer is indexed by its own width. From 4 x 2 to 3 x 5, row 1 copies three pixels
        // from index 4 to index 3, and rows 2 to 4 stay zero.
        std::copy_n(w->pixels.begin() + static_cast<size_t>(row) * w->width, cw,
                    pixels.begin() + static_cast<size_t>(row) * width);
    }
    w->pixels.swap(pixels);
    w->width = width;
    w->height = height;
    return true;
}

bool HeadlessWindows::SetMinimized(HWND hWnd, bool minimized) {
    auto w = Find(hWnd);
    if (!w)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    w->minimized = minimized;
    return true;
}

bool HeadlessWindows::Fill(HWND hWnd, uint32_t color) {
    auto w = Find(hWnd);
    if (!w)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    std::fill(w->pixels.begin(), w->pixels.end(), color);
    return true;
}

bool HeadlessWindows::ReadPixels(HWND hWnd, uint32_t* pDst, size_t dstBytes, int* pWidth, int* pHeight) const {
    auto w = Find(hWnd);
    if (!w)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    if (pWidth)
        *pWidth = w->width;
    if (pHeight)
        *pHeight = w->height;
    // A null pDst serves to ask for the size alone, though the result is then false. A 100 x 50
    // window needs 20000 bytes.
    if (!pDst || dstBytes < w->pixels.size() * sizeof(uint32_t))
        return false;
    std::copy(w->pixels.begin(), w->pixels.end(), pDst);
    return true;
}

bool HeadlessWindows::TakeMessage(HWND hWnd, Message* pOut, uint32_t timeoutMs) {
    auto w = Find(hWnd);
    if (!w)
        return false;
    std::unique_lock<std::mutex> lock(w->mutex);
    if (timeoutMs > 0) {
        // The wait releases the window's mutex, which lets Post and Destroy in.
        w->posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !w->alive || !w->queue.empty(); });
    }
    if (!w->alive || w->queue.empty())
        return false;
    // A null pOut still removes the message.
    if (pOut)
        *pOut = w->queue.front();
    w->queue.pop_front();
    return true;
}

bool HeadlessWindows::Owns(HWND hWnd) const { return Find(hWnd) != nullptr; }

bool HeadlessWindows::Post(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w)
        return false;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        // Destroy may have run since Find, hence the check of alive. A full queue refuses the new
        // message and keeps the old ones.
        if (!w->alive || w->queue.size() >= kMessageLimit)
            return false;
        try {
            w->queue.push_back(Message{nMsg, wParam, lParam});
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    w->posted.notify_one();
    return true;
}

bool HeadlessWindows::ClientRect(HWND hWnd, RECT* pRect) const {
    auto w = Find(hWnd);
    if (!w || !pRect)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    *pRect = RECT{0, 0, w->minimized ? 0 : w->width, w->minimized ? 0 : w->height};
    return true;
}

bool HeadlessWindows::ClientOrigin(HWND hWnd, POINT* pPoint) const {
    auto w = Find(hWnd);
    if (!w || !pPoint)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    int left = w->minimized ? kMinimizedPos : w->x;
    int top = w->minimized ? kMinimizedPos : w->y;
    // A framed window at (100, 50) has its client area at (104, 74).
    if (w->frame) {
        left += kFrameBorder;
        top += kFrameBorder + kFrameCaption;
    }
    *pPoint = POINT{left, top};
    return true;
}

bool HeadlessWindows::WindowRect(HWND hWnd, RECT* pRect) const {
    auto w = Find(hWnd);
    if (!w || !pRect)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    if (w->minimized) {
        *pRect = RECT{kMinimizedPos, kMinimizedPos, kMinimizedPos + kMinimizedWidth, kMinimizedPos + kMinimizedHeight};
        return true;
    }
    // With a frame, a 640 x 480 client area makes a 648 x 508 window.
    int fw = w->frame ? 2 * kFrameBorder : 0;
    int fh = w->frame ? 2 * kFrameBorder + kFrameCaption : 0;
    *pRect = RECT{w->x, w->y, w->x + w->width + fw, w->y + w->height + fh};
    return true;
}

bool HeadlessWindows::IsMinimized(HWND hWnd) const {
    auto w = Find(hWnd);
    if (!w)
        return false;
    std::lock_guard<std::mutex> lock(w->mutex);
    return w->minimized;
}

std::unique_ptr<PixelLease> HeadlessWindows::LockPixels(HWND hWnd) {
    auto w = Find(hWnd);
    if (!w)
        return nullptr;
    return std::make_unique<Lease>(std::move(w));
}
