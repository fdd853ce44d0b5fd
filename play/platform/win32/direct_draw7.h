#pragma once

#include <atomic>
#include <memory>

#include "direct_draw_object.h"

// What a device's surfaces share with it: the monitor it drives and that
// monitor's display mode when the device was made.
struct DDrawDeviceState {
    int monitor = 0;
    int modeWidth = 0;
    int modeHeight = 0;
    std::atomic<bool> hasPrimary{false};
    // True while the monitor is still there in the mode the device was made for.
    bool ModeUnchanged() const;
};

// One DirectDraw device: the device of one monitor.
class IDirectDraw7 : public DirectDrawObject {
public:
    // Only DDSCL_NORMAL; hWnd null or a window.
    HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags);
    // The primary surface (DDSD_CAPS with DDSCAPS_PRIMARYSURFACE; one per
    // device at a time), or an off-screen surface (DDSD_CAPS, DDSD_WIDTH,
    // DDSD_HEIGHT, DDSD_PIXELFORMAT; DDSCAPS_OFFSCREENPLAIN; a FourCC the
    // devices accept). pOuter must be null.
    HRESULT CreateSurface(DDSURFACEDESC2* pDesc, IDirectDrawSurface7** ppSurface, void* pOuter);
    HRESULT CreateClipper(DWORD dwFlags, IDirectDrawClipper** ppClipper, void* pOuter);
    // Either record may be null; a given one needs dwSize = sizeof(DDCAPS).
    HRESULT GetCaps(DDCAPS* pDriverCaps, DDCAPS* pHelCaps);
    // The monitor's present mode: dwWidth, dwHeight, 32-bit RGB.
    HRESULT GetDisplayMode(DDSURFACEDESC2* pDesc);
    // DDWAITVB_BLOCKBEGIN: sleeps until the next simulated vertical blank.
    HRESULT WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent);

private:
    friend HRESULT DirectDrawCreateEx(const GUID* lpGuid, IDirectDraw7** ppDD);
    explicit IDirectDraw7(std::shared_ptr<DDrawDeviceState> state);
    ~IDirectDraw7() override = default;

    std::shared_ptr<DDrawDeviceState> m_state;
};
