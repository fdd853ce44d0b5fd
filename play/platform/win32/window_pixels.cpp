/*
 * Takes the pixel lease from the backend that owns the window.
 */
#include "window_pixels.h"

#include "window_api.h"

WindowPixels::WindowPixels(HWND hWnd) {
    if (WindowBackend* b = WindowBackendOf(hWnd))
        m_lease = b->LockPixels(hWnd);
}

WindowPixels::~WindowPixels() = default;
