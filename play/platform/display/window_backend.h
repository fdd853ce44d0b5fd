#pragma once

#include <cstdint>
#include <memory>

#include "qlplayer.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;

struct POINT {
    LONG x;
    LONG y;
};

// A window's pixels, locked for writing: 0x00RRGGBB, rows top-down, stride in
// bytes. Releasing the lease unlocks them (and, for a window of a real window
// system, puts them on screen).
class PixelLease {
public:
    virtual ~PixelLease() = default;
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// One kind of window the library can draw into and post to. The headless
// windows of the host are one; a real window system can be another, owning
// the handles that no headless window owns.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    virtual bool Owns(HWND hWnd) const = 0;
    virtual bool Post(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) = 0;
    // Client rectangle: (0, 0) to the client size; empty while minimized.
    virtual bool ClientRect(HWND hWnd, RECT* pRect) const = 0;
    // The client area's top-left corner on the virtual screen.
    virtual bool ClientOrigin(HWND hWnd, POINT* pPoint) const = 0;
    // The whole window, frame included, on the virtual screen.
    virtual bool WindowRect(HWND hWnd, RECT* pRect) const = 0;
    virtual bool IsMinimized(HWND hWnd) const = 0;
    // Null when the window is gone.
    virtual std::unique_ptr<PixelLease> LockPixels(HWND hWnd) = 0;
    // One user more, or less, drawing into the window. What drawing needs
    // beyond the window itself is kept while it has users and let go with
    // the last one.
    virtual void Hold(HWND hWnd) { (void)hWnd; }
    virtual void LetGo(HWND hWnd) { (void)hWnd; }
};
