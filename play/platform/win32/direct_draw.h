#pragma once

#include <cstdint>

#include "headless_monitors.h"
#include "qlplayer.h"

// A software DirectDraw for the renderers: a device per monitor, a primary
// surface that stands for the monitor, off-screen surfaces in the packed and
// planar YUV layouts, a clipper that binds the primary to a window, locking
// with a pitch, stretching blits that paint the window's pixels in the
// library's own colours, lost surfaces after a change of the display, and a
// simulated vertical blank. Objects are reference counted: Release of the
// last reference deletes. The test hooks live in DirectDrawSystem.

using HRESULT = int32_t;
using ULONG = uint32_t;

struct GUID {
    uint8_t bytes[16];
};

constexpr HRESULT DD_OK = 0;
constexpr HRESULT MakeDDrawError(uint32_t code) { return static_cast<HRESULT>(0x88760000u | code); }
constexpr HRESULT DDERR_GENERIC = MakeDDrawError(1);
constexpr HRESULT DDERR_INVALIDPARAMS = MakeDDrawError(2);
constexpr HRESULT DDERR_OUTOFMEMORY = MakeDDrawError(3);
constexpr HRESULT DDERR_UNSUPPORTED = MakeDDrawError(4);
constexpr HRESULT DDERR_INVALIDDIRECTDRAWGUID = MakeDDrawError(5);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDDrawError(6);
constexpr HRESULT DDERR_INVALIDRECT = MakeDDrawError(7);
constexpr HRESULT DDERR_SURFACELOST = MakeDDrawError(8);
constexpr HRESULT DDERR_SURFACEBUSY = MakeDDrawError(9);
constexpr HRESULT DDERR_NOTLOCKED = MakeDDrawError(10);
constexpr HRESULT DDERR_WRONGMODE = MakeDDrawError(11);
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDDrawError(12);

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}
constexpr DWORD FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr DWORD FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr DWORD FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2');

// SetCooperativeLevel: only the normal (windowed) level exists.
constexpr DWORD DDSCL_NORMAL = 0x1;

// DDSURFACEDESC2::dwFlags: which members are valid.
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_LPSURFACE = 0x10;
constexpr DWORD DDSD_PIXELFORMAT = 0x20;

// DDSCAPS2::dwCaps
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x1;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x2;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x8;

// DDPIXELFORMAT::dwFlags
constexpr DWORD DDPF_FOURCC = 0x1;
constexpr DWORD DDPF_RGB = 0x2;

// DDCAPS::dwCaps and dwFXCaps
constexpr DWORD DDCAPS_BLT = 0x1;
constexpr DWORD DDCAPS_BLTFOURCC = 0x2;
constexpr DWORD DDCAPS_BLTSTRETCH = 0x4;
constexpr DWORD DDFXCAPS_BLTSHRINKX = 0x1;
constexpr DWORD DDFXCAPS_BLTSHRINKY = 0x2;
constexpr DWORD DDFXCAPS_BLTSTRETCHX = 0x4;
constexpr DWORD DDFXCAPS_BLTSTRETCHY = 0x8;

constexpr DWORD DDLOCK_WAIT = 0x1;
constexpr DWORD DDBLT_WAIT = 0x1;
constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
constexpr DWORD DDENUM_ATTACHEDSECONDARYDEVICES = 0x1;

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
};

struct DDSCAPS2 {
    DWORD dwCaps;
};

struct DDSURFACEDESC2 {
    DWORD dwSize;  // sizeof(DDSURFACEDESC2)
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    void* lpSurface;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
};

struct DDCAPS {
    DWORD dwSize;  // sizeof(DDCAPS)
    DWORD dwCaps;
    DWORD dwFXCaps;
    DWORD dwNumFourCCCodes;
};

class IDirectDraw7;
class IDirectDrawSurface7;
class IDirectDrawClipper;

// lpGUID is null for the primary display driver; the monitor's entries come
// with a GUID and their monitor. Return FALSE to end the enumeration.
using LPDDENUMCALLBACKEXA = BOOL(QL_CALL*)(GUID* lpGUID, char* lpDriverDescription, char* lpDriverName, void* lpContext,
                                           HMONITOR hMonitor);

// The device of the monitor whose GUID is given; null: the primary display
// driver, which drives the primary monitor.
HRESULT DirectDrawCreateEx(const GUID* lpGuid, IDirectDraw7** ppDD);
// First the primary display driver (no GUID, no monitor); with
// DDENUM_ATTACHEDSECONDARYDEVICES then one entry per monitor, the primary
// monitor's first.
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, void* lpContext, DWORD dwFlags);
// The GUID of the device of the monitor at that place in the list.
GUID DirectDrawDeviceGuid(int monitorIndex);
