#pragma once

#include <cstdint>
#include <memory>

#include "window_backend.h"

// The window's pixels, locked for the object's lifetime (so a renderer can
// stretch straight into them). Locked() is false for an unknown window.
class WindowPixels {
public:
    explicit WindowPixels(HWND hWnd);
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    bool Locked() const { return m_lease != nullptr; }
    uint32_t* Bits() const { return m_lease ? m_lease->bits : nullptr; }
    int Width() const { return m_lease ? m_lease->width : 0; }
    int Height() const { return m_lease ? m_lease->height : 0; }
    int Stride() const { return m_lease ? m_lease->stride : 0; }  // bytes
    uint32_t* Row(int y) const {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(Bits()) + static_cast<size_t>(y) * Stride());
    }

private:
    std::unique_ptr<PixelLease> m_lease;
};
