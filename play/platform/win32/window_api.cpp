/*
 * Routes each window call to the backend that owns the handle, looked up afresh on every call.
 * Without an owner a call returns FALSE and changes nothing. The two drawing calls, InvalidateRect
 * and WriteWindowPixels, go through a WindowPixels lock held until they return, and clip to its
 * width and height. WindowUse looks its backend up once and keeps it, so that the release reaches
 * the backend that took the hold.
 */
#include "window_api.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "headless_windows.h"
#include "window_pixels.h"
#include "x11_windows.h"

// The X display takes the handles that no headless window owns, when one is
// reachable; without one they fail.
WindowBackend* WindowBackendOf(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    HeadlessWindows& headless = HeadlessWindows::Instance();
    if (headless.Owns(hWnd))
        return &headless;
    X11Windows& x11 = X11Windows::Instance();
    if (x11.Owns(hWnd))
        return &x11;
    return nullptr;
}

WindowUse::WindowUse(HWND hWnd) : m_backend(WindowBackendOf(hWnd)), m_hWnd(hWnd) {
    if (m_backend)
        m_backend->Hold(m_hWnd);
}

WindowUse::~WindowUse() {
    if (m_backend)
        m_backend->LetGo(m_hWnd);
}

WindowUse::WindowUse(WindowUse&& other) noexcept
    : m_backend(std::exchange(other.m_backend, nullptr)), m_hWnd(std::exchange(other.m_hWnd, nullptr)) {}

WindowUse& WindowUse::operator=(WindowUse&& other) noexcept {
    if (this != &other) {
        // The old hold moves into a local that lets go at the end of this block, after the new one
        // is in place. Without the self check, assigning an object to itself would give up its
        // hold.
        WindowUse old(std::move(*this));
        m_backend = std::exchange(other.m_backend, nullptr);
        m_hWnd = std::exchange(other.m_hWnd, nullptr);
    }
    return *this;
}

BOOL PostMessageA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    WindowBackend* b = WindowBackendOf(hWnd);
    return b && b->Post(hWnd, nMsg, wParam, lParam) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hWnd) { return WindowBackendOf(hWnd) ? TRUE : FALSE; }

BOOL IsIconic(HWND hWnd) {
    WindowBackend* b = WindowBackendOf(hWnd);
    return b && b->IsMinimized(hWnd) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hWnd, RECT* pRect) {
    WindowBackend* b = WindowBackendOf(hWnd);
    return b && b->ClientRect(hWnd, pRect) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hWnd, RECT* pRect) {
    WindowBackend* b = WindowBackendOf(hWnd);
    return b && b->WindowRect(hWnd, pRect) ? TRUE : FALSE;
}

BOOL ClientToScreen(HWND hWnd, POINT* pPoint) {
    WindowBackend* b = WindowBackendOf(hWnd);
    POINT origin;
    if (!b || !pPoint || !b->ClientOrigin(hWnd, &origin))
        return FALSE;
    pPoint->x += origin.x;
    pPoint->y += origin.y;
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* pRect, BOOL bErase) {
    WindowPixels pixels(hWnd);
    if (!pixels.Locked())
        return FALSE;
    if (!bErase)
        return TRUE;
    RECT r = pRect ? *pRect : RECT{0, 0, pixels.Width(), pixels.Height()};
    int left = std::max<LONG>(r.left, 0), top = std::max<LONG>(r.top, 0);
    int right = std::min<LONG>(r.right, pixels.Width()), bottom = std::min<LONG>(r.bottom, pixels.Height());
    // A rectangle wholly to the right of the client area has left above right; max then makes the
    // fill empty, as with left 120 and right 100.
    for (int y = top; y < bottom; ++y)
        std::fill(pixels.Row(y) + left, pixels.Row(y) + std::max(left, right), 0u);
    return TRUE;
}

BOOL WriteWindowPixels(HWND hWnd, int x, int y, int w, int h, const uint32_t* pSrc, int srcStride) {
    // The row size is taken in 64 bits, since w * 4 can overflow int.
    if (!pSrc || w < 0 || h < 0 || srcStride < int64_t(w) * 4)
        return FALSE;
    WindowPixels pixels(hWnd);
    if (!pixels.Locked())
        return FALSE;
    // Clip in 64 bits: positions near the limits of int must not wrap.
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + w, pixels.Width());
    int64_t bottom = std::min<int64_t>(int64_t(y) + h, pixels.Height());
    if (left >= right || top >= bottom)
        return TRUE;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc);
    for (int64_t row = top; row < bottom; ++row) {
        // Skips the source rows and pixels clipped off at the top and left: x = -3 and w = 10 on a
        // client area 5 wide give left 0 and right 5, so each row copies 20 bytes from byte 12 on.
        const uint8_t* from = src + static_cast<size_t>(row - y) * srcStride + static_cast<size_t>(left - x) * 4;
        std::memcpy(pixels.Row(static_cast<int>(row)) + left, from, static_cast<size_t>(right - left) * 4);
    }
    return TRUE;
}
