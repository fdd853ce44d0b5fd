#pragma once

#include <cstdint>

#include "qlplayer.h"
#include "window_backend.h"

// The window services the library uses. Each call goes to the backend that
// owns the handle: a headless window of the host, else a window of the X
// display. A handle nobody owns fails.

// The backend that owns the handle; null when none does.
WindowBackend* WindowBackendOf(HWND hWnd);

// The library draws into the window while this object lives: its backend
// keeps what drawing needs (an X window's buffer and context) from one
// picture to the next, and lets it go with the window's last use.
class WindowUse {
public:
    WindowUse() = default;
    explicit WindowUse(HWND hWnd);
    ~WindowUse();
    WindowUse(WindowUse&& other) noexcept;
    WindowUse& operator=(WindowUse&& other) noexcept;
    WindowUse(const WindowUse&) = delete;
    WindowUse& operator=(const WindowUse&) = delete;

private:
    // The backend that took the use; it is let go there even when the
    // window is gone by then.
    WindowBackend* m_backend = nullptr;
    HWND m_hWnd = nullptr;
};

// Queues the message on the window and returns at once; never waits for the
// host. FALSE for a null or unknown window and for a full queue.
BOOL PostMessageA(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL GetClientRect(HWND hWnd, RECT* pRect);
// The whole window, frame included, on the virtual screen; every edge is
// negative while the window is minimized.
BOOL GetWindowRect(HWND hWnd, RECT* pRect);
// Client coordinates to virtual-screen coordinates.
BOOL ClientToScreen(HWND hWnd, POINT* pPoint);
// Erasing fills the rectangle (null: the whole client area) with black.
BOOL InvalidateRect(HWND hWnd, const RECT* pRect, BOOL bErase);

// Copies a w x h block of 0x00RRGGBB pixels (srcStride bytes a row) to (x, y)
// of the client area; the part outside the client area is clipped away.
// FALSE for an unknown window or bad arguments.
BOOL WriteWindowPixels(HWND hWnd, int x, int y, int w, int h, const uint32_t* pSrc, int srcStride);
