#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "direct_draw_object.h"
#include "page_block.h"

struct DDrawDeviceState;

// A surface of a device. The primary surface stands for the device's monitor
// (its mode's size, no memory of its own); with a clipper bound to a window,
// blits onto it paint that window's pixels. An off-screen surface holds
// pixels in its FourCC layout: "UYVY" and "YUY2" rows of whole pixel pairs,
// "YV12" the luma rows, then the V and the U plane with rows half the pitch
// apart. Every surface is lost when the display changes: Lock and Blt answer
// DDERR_SURFACELOST until Restore, which answers DDERR_WRONGMODE while the
// device's monitor is not in the mode the device was made for.
class IDirectDrawSurface7 : public DirectDrawObject {
public:
    static constexpr int kMaxSide = 16384;

    // The whole surface (pRect null) of an off-screen surface: lpSurface,
    // lPitch, dwWidth, dwHeight and the pixel format, until Unlock.
    HRESULT Lock(RECT* pRect, DDSURFACEDESC2* pDesc, DWORD dwFlags, HANDLE hEvent);
    HRESULT Unlock(RECT* pRect);
    // Stretches pSrcRect of the off-screen surface pSrc (null: all of it) to
    // pDestRect of this primary surface (null: all of it), in the monitor's
    // coordinates, clipped to the clipper's window. A source rectangle that is
    // empty, inverted or not inside the source, an inverted destination, or
    // one outside the surface without a clipper: DDERR_INVALIDRECT.
    HRESULT Blt(RECT* pDestRect, IDirectDrawSurface7* pSrc, RECT* pSrcRect, DWORD dwFlags, void* pFx);
    // The primary surface holds a reference to its clipper; null detaches it.
    HRESULT SetClipper(IDirectDrawClipper* pClipper);
    HRESULT Restore();
    HRESULT IsLost();
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* pDesc);

private:
    friend class IDirectDraw7;
    static IDirectDrawSurface7* MakePrimary(std::shared_ptr<DDrawDeviceState> device);
    static IDirectDrawSurface7* MakeOffscreen(std::shared_ptr<DDrawDeviceState> device, DWORD fourcc, int width,
                                              int height);
    IDirectDrawSurface7(std::shared_ptr<DDrawDeviceState> device, bool primary, DWORD fourcc, int width, int height,
                        LONG pitch);
    ~IDirectDrawSurface7() override;

    bool Lost() const;  // under m_mutex
    void FillDesc(DDSURFACEDESC2* pDesc) const;
    // Row sy of a "YV12" surface: its luma, its chroma rows and their count.
    struct PlanarRow {
        const BYTE* y;
        const BYTE* u;
        const BYTE* v;
        int chromaCount;
    };
    PlanarRow Yv12Row(int sy) const;
    // Row sy of this off-screen surface as 0x00RRGGBB pixels.
    void RowToXrgb(int sy, uint32_t* out) const;
    // n pixels of row sy, the second of each pair from the odd column first
    // on (a "UYVY" or "YV12" surface).
    void SecondPixelsToXrgb(int sy, int first, uint32_t* out, int n) const;
    // Paints the part of dest (monitor coordinates) that lies on the monitor
    // and in the window's client area; this is the source, locked.
    void PaintWindow(HWND hWnd, const RECT& dest, const RECT& src) const;

    const std::shared_ptr<DDrawDeviceState> m_device;
    const bool m_primary;
    const DWORD m_fourcc;
    const int m_width;
    const int m_height;
    const LONG m_pitch;

    mutable std::mutex m_mutex;  // everything below
    PageBlock m_bits;            // its own pages: a picture-sized block is given back whole
    bool m_locked = false;
    uint64_t m_epoch;
    IDirectDrawClipper* m_clipper = nullptr;
};
