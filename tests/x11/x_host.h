#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qlplayer.h"

// A host's own connection to the X display the tests run on: it makes the
// windows the library draws into, reads them back and takes the messages the
// library sends them.
class XHost {
public:
    XHost() = default;
    ~XHost();
    XHost(const XHost&) = delete;
    XHost& operator=(const XHost&) = delete;

    // Opens the display DISPLAY names; true at once when open already.
    bool Open();
    Display* display() const { return m_display; }
    // Destroys every window Create made and not yet Destroy, and drops the
    // events that were left for them.
    void DestroyWindows();

    // A window at (x, y) of its parent (0: the root) with a border of border
    // pixels, black inside; mapped (and waited for) when asked. depth is 24
    // or 32; 0 when the server has no such visual.
    Window Create(int width, int height, bool map = true, int x = 0, int y = 0, int border = 0, int depth = 24,
                  Window parent = 0);
    void Destroy(Window w);
    bool Map(Window w);    // waits until it is viewable
    bool Unmap(Window w);  // waits until it is not
    // Waits until the server reports the new size.
    bool Resize(Window w, int width, int height);
    // Sets _NET_WM_STATE to hidden (or to nothing), as a window manager does.
    void SetHidden(Window w, bool hidden);

    // The window's pixels as 0x00RRGGBB, rows top-down; empty on failure.
    std::vector<uint32_t> Grab(Window w, int width, int height);

    // Waits for a _QLPLAYER_MSG event to w: its (message, wParam, lParam).
    bool WaitMessage(Window w, long* pData, int timeoutMs = 60000);

    static HWND Handle(Window w) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(w)); }

private:
    bool WaitMapState(Window w, bool viewable);

    Display* m_display = nullptr;
    unsigned long m_colormap = 0;
    std::vector<Window> m_windows;
};

// PSNR of two pixel runs of the same length, in dB (99 when equal).
double PixelPsnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
