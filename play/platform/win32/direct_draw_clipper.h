#pragma once

#include <mutex>

#include "direct_draw_object.h"

// Binds a primary surface to a window: blits onto that primary paint only the
// window's client area.
class IDirectDrawClipper : public DirectDrawObject {
public:
    // dwFlags must be 0; hWnd a window, or null to unbind.
    HRESULT SetHWnd(DWORD dwFlags, HWND hWnd);
    HRESULT GetHWnd(HWND* phWnd);

private:
    friend class IDirectDraw7;
    IDirectDrawClipper() = default;
    ~IDirectDrawClipper() override = default;

    std::mutex m_mutex;
    HWND m_hWnd = nullptr;
};
