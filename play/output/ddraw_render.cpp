/*
 * Shows YUV 4:2:0 pictures through DirectDraw 7: a converter fills an off-screen surface, and the
 * device scales that onto the screen. Init stores its arguments and builds the device and its
 * surfaces; DrawPicture locates the window, converts under a surface lock and blits, and goes back
 * through Init when the picture size, the monitor or the display mode has changed. The client and
 * destination rectangles count from the corner of the device's monitor, not of the desktop.
 * SetParam only stores settings in atomics, which DrawPicture picks up.
 */
#include "ddraw_render.h"

#include <algorithm>
#include <cstring>

#include "auto_lock.h"
#include "direct_draw7.h"
#include "direct_draw_clipper.h"
#include "direct_draw_surface7.h"
#include "display_device.h"
#include "exception_guard.h"
#include "monitor_api.h"
#include "window_api.h"

namespace {

// Takes the pointer by reference, so the member itself becomes null and a second release does
// nothing.
template <typename T>
void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// DirectDraw refuses a descriptor whose dwSize is not set, so each one starts here.
DDSURFACEDESC2 ZeroDesc() {
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    return d;
}

// The first entry of the display-device list for the monitor, or -1.
int DeviceEntryOf(HMONITOR hMon) {
    for (size_t i = 0; i < g_displayDevices.size(); ++i) {
        if (g_displayDevices[i].hMonitor == hMon)
            return static_cast<int>(i);
    }
    return -1;
}

// Adds in 64 bits, so a huge delta from the host cannot overflow before the clamp: 65000 + 1000
// gives 65536.
int AddClamped(int offset, int delta) {
    return static_cast<int>(
        std::clamp<int64_t>(int64_t(offset) + delta, -DDrawRender::kAdjustLimit, DDrawRender::kAdjustLimit));
}

}  // namespace

DDrawRender::DDrawRender() = default;

DDrawRender::~DDrawRender() { Release(); }

DWORD DDrawRender::OffscreenFourCC() const {
    if (!m_pOffscreen)
        return 0;
    DDSURFACEDESC2 d = ZeroDesc();
    return m_pOffscreen->GetSurfaceDesc(&d) == DD_OK ? d.ddpfPixelFormat.dwFourCC : 0;
}

int DDrawRender::Init(int nPort, HWND hWnd, int nWidth, int nHeight, VideoDrawHook pfnHook) {
    m_nPort = nPort;
    m_hWnd = hWnd;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_pfnDrawHook = pfnHook;
    m_nDisplayWidth = 0;
    m_nDisplayHeight = 0;
    // Works with the origin known so far. CreateDevice finds the new one later, and DrawPicture
    // computes the rectangle again before it draws.
    UpdateRect();
    // No two renderers make devices at once; this lock is always taken last.
    AutoLock lock(g_csDDrawCreate);
    return GuardedCall(-1, [this] { return CreateDevice(); });
}

int DDrawRender::CreateDevice() {
    // Lets Init run on a live renderer without leaking its interfaces. A step that fails below
    // frees nothing itself: what was made stays until the next Init or Release.
    ReleaseSurfaces();
    HMONITOR hMon = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    int entry = DeviceEntryOf(hMon);
    FindMonitorOrigin(&m_nOriginX, &m_nOriginY);
    // The list's first entry is the primary monitor, which the default
    // display driver drives.
    GUID guid;
    const GUID* pGuid = nullptr;
    // Entry 0 and the -1 of an unlisted monitor both keep the null GUID, which selects the default
    // driver.
    if (entry > 0) {
        std::memcpy(guid.bytes, g_displayDevices[entry].guid, sizeof guid.bytes);
        pGuid = &guid;
    }
    if (DirectDrawCreateEx(pGuid, &m_pDirectDraw) != DD_OK)
        return -1;
    // Must come before any CreateSurface, which fails while no cooperative level is set.
    if (m_pDirectDraw->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL) != DD_OK)
        return -2;
    DDSURFACEDESC2 desc = ZeroDesc();
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr) != DD_OK)
        return -3;
    DDCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    if (m_pDirectDraw->GetCaps(&caps, nullptr) != DD_OK)
        return -6;
    const DWORD needCaps = DDCAPS_BLT | DDCAPS_BLTFOURCC;
    const DWORD needFx = DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY;
    // Compares with the whole mask, since one missing bit is enough to fail: the source is a
    // FourCC surface, and the window may be smaller or larger than the picture on either axis.
    if ((caps.dwCaps & needCaps) != needCaps || (caps.dwFXCaps & needFx) != needFx)
        return -5;
    m_pDirectDraw->GetDisplayMode(&desc);
    m_nDisplayWidth = static_cast<int>(desc.dwWidth);
    m_nDisplayHeight = static_cast<int>(desc.dwHeight);
    // DirectDraw errors are negative HRESULTs, so the sign alone tells failure.
    if (CreateOffscreen() < 0)
        return -4;
    return 0;
}

int DDrawRender::CreateOffscreen() {
    SafeRelease(m_pOffscreen);
    DDSURFACEDESC2 desc = ZeroDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = static_cast<DWORD>(m_nWidth);
    desc.dwHeight = static_cast<DWORD>(m_nHeight);
    // Listed in order of preference. Each format stands beside the converter that writes its
    // layout; DrawPicture calls the stored one without looking at the format again.
    const struct {
        DWORD fourcc;
        SurfaceConverter convert;
    } formats[] = {
        {FOURCC_UYVY, yuv420_to_uyvy_mmx},
        {FOURCC_YUY2, yuv420_to_yuy2_mmx},
        {FOURCC_YV12, yuv420_to_yv12},
    };
    HRESULT hr = DDERR_INVALIDPIXELFORMAT;
    for (const auto& f : formats) {
        std::memset(&desc.ddpfPixelFormat, 0, sizeof desc.ddpfPixelFormat);
        desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = f.fourcc;
        hr = m_pDirectDraw->CreateSurface(&desc, &m_pOffscreen, nullptr);
        if (hr == DD_OK) {
            m_pfnConvert = f.convert;
            break;
        }
    }
    if (hr != DD_OK)
        return hr;
    IDirectDrawClipper* clipper = nullptr;
    // The clipper keeps blits to the visible part of the window. Without it the picture would
    // paint over windows in front, and a rectangle reaching past the screen edge would make the
    // blit fail.
    hr = m_pDirectDraw->CreateClipper(0, &clipper, nullptr);
    if (hr == DD_OK)
        hr = clipper->SetHWnd(0, m_hWnd);
    if (hr == DD_OK)
        hr = m_pPrimary->SetClipper(clipper);
    // The primary surface holds the clipper from here on.
    SafeRelease(clipper);
    return hr == DD_OK ? 0 : hr;
}

void DDrawRender::ReleaseSurfaces() {
    // Surfaces go before the device that made them.
    SafeRelease(m_pOffscreen);
    SafeRelease(m_pPrimary);
    if (m_pDirectDraw) {
        m_pDirectDraw->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL);
        SafeRelease(m_pDirectDraw);
    }
}

int DDrawRender::Release() {
    return GuardedRun([this] { ReleaseSurfaces(); }) ? 0 : -1;
}

bool DDrawRender::FindMonitorOrigin(int* pX, int* pY) {
    *pX = 0;
    *pY = 0;
    // The monitor's own top-left corner: walking outward from the window
    // until another monitor answers gives a wrong origin for a monitor left
    // of or above the primary one when their sizes differ.
    HMONITOR hMon = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    // An unlisted monitor keeps the origin 0, 0, in line with the default driver that CreateDevice
    // picks for it.
    if (DeviceEntryOf(hMon) < 0)
        return true;
    MONITORINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(hMon, &info)) {
        *pX = info.rcMonitor.left;
        *pY = info.rcMonitor.top;
    }
    return true;
}

void DDrawRender::UpdateRect() {
    RECT rc;
    if (!GetClientRect(m_hWnd, &rc)) {
        // A window that is gone has no client area to draw in.
        m_rcClient = RECT{0, 0, 0, 0};
        return;
    }
    // Client coordinates become desktop coordinates, then monitor ones: with a monitor origin of
    // 1920, a client area starting at desktop x 2000 gets left = 80.
    POINT topLeft{rc.left, rc.top}, bottomRight{rc.right, rc.bottom};
    ClientToScreen(m_hWnd, &topLeft);
    ClientToScreen(m_hWnd, &bottomRight);
    m_rcClient = RECT{topLeft.x - m_nOriginX, topLeft.y - m_nOriginY, bottomRight.x - m_nOriginX,
                      bottomRight.y - m_nOriginY};
}

// Takes the full width first and narrows only if the height then overflows. A 352x288 picture in
// an 800x600 area would need 654 rows, so the width becomes 733 and the edges 33 and 766.
// DrawPicture has already refused sizes of zero, which would divide by zero here.
void DDrawRender::KeepAspect(int nWidth, int nHeight) {
    const double wc = double(m_rcClient.right) - m_rcClient.left;
    const double hc = double(m_rcClient.bottom) - m_rcClient.top;
    const LONG h = static_cast<LONG>(double(nHeight) * wc / nWidth);
    if (h > hc) {
        const LONG w = static_cast<LONG>(double(nWidth) * hc / nHeight);
        if (w < wc) {
            m_rcClient.left += static_cast<LONG>((wc - w) / 2);
            m_rcClient.right = m_rcClient.left + w;
        }
    } else if (h < hc) {
        m_rcClient.top += static_cast<LONG>((hc - h) / 2);
        m_rcClient.bottom = m_rcClient.top + h;
    }
}

int DDrawRender::Recreate() {
    Release();
    return Init(m_nPort, m_hWnd, m_nWidth, m_nHeight, m_pfnDrawHook) < 0 ? -1 : 0;
}

// Only records the hook for the caller; DrawPicture never calls it itself.
void DDrawRender::HookDue(HookCall* pDue) const { *pDue = HookCall{m_pfnDrawHook, m_nPort, m_hWnd, false}; }

int DDrawRender::DrawPicture(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight,
                             const RECT* pSrcRect, HookCall* pDue) {
    // The hook is due even without a picture: PortOutput::Refresh passes null planes when it has
    // none.
    if (!pY || !pU || !pV || nWidth <= 0 || nHeight <= 0) {
        HookDue(pDue);
        return 0;
    }
    // The off-screen surface must match the picture size. A surface missing after a failed Init
    // also leads here, so the next picture tries again.
    if (nWidth != m_nWidth || nHeight != m_nHeight || !m_pOffscreen || !m_pPrimary) {
        Release();
        m_nWidth = nWidth;
        m_nHeight = nHeight;
        if (Init(m_nPort, m_hWnd, m_nWidth, m_nHeight, m_pfnDrawHook) < 0)
            return -1;
    }
    // Minimized (or gone). A window rectangle with every edge negative marks
    // a minimized window only when no monitor shows it: a window on a
    // monitor left of and above the primary one has such a rectangle too.
    RECT wr;
    if (!GetWindowRect(m_hWnd, &wr) || IsIconic(m_hWnd))
        return 0;
    if (wr.left < 0 && wr.top < 0 && wr.right < 0 && wr.bottom < 0 && !MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONULL))
        return 0;
    // KeepAspect shrinks m_rcClient in place, so each picture has to start from the full client
    // area.
    UpdateRect();
    if (m_bKeepAspect.load())
        KeepAspect(nWidth, nHeight);
    // A rectangle wholly outside the device's display means another monitor: left = 2000 on a
    // display 1920 wide rebuilds the device. This picture is spent on that; the next can be drawn.
    const RECT& rc = m_rcClient;
    if (rc.right < 0 || rc.left > m_nDisplayWidth || rc.bottom < 0 || rc.top > m_nDisplayHeight + 50)
        return Recreate();  // the window has left the device's monitor
    // Also catches the empty rectangle that UpdateRect leaves for a window that is gone.
    if (rc.left <= 0 && rc.top <= 0 && rc.right <= 0 && rc.bottom <= 0)
        return 0;

    DDSURFACEDESC2 desc = ZeroDesc();
    HRESULT hr = m_pOffscreen->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
    // Restore brings back the memory but not the contents, so this picture is skipped. After a
    // change of display mode the primary surface cannot be restored, only made anew.
    if (hr == DDERR_SURFACELOST) {
        HRESULT primary = m_pPrimary->Restore();
        m_pOffscreen->Restore();
        return primary == DDERR_WRONGMODE ? Recreate() : 0;
    }
    if (hr != DD_OK)
        return 0;
    // The converter fills what both the surface and the picture hold.
    const Yuv420Planes planes = Yuv420Planes::Contiguous(pY, pU, pV, nWidth, nHeight);
    const int w = static_cast<int>(desc.dwWidth), h = static_cast<int>(desc.dwHeight);
    BYTE* surface = static_cast<BYTE*>(desc.lpSurface);
    const LONG pitch = desc.lPitch;
    SurfaceConverter convert = m_pfnConvert;
    // A fault in the converter must still reach Unlock: a surface left locked cannot be blitted.
    if (!GuardedRun([&] { convert(planes, surface, pitch, w, h); })) {
        m_pOffscreen->Unlock(nullptr);
        return 0;
    }
    m_pOffscreen->Unlock(nullptr);

    m_rcDest = m_rcClient;
    // The offsets go onto a copy, so they do not add up from picture to picture. Edges 0 and 800
    // with offsets 100 and -50 become 100 and 750.
    if (m_bAdjust.load()) {
        m_rcDest.left += m_adjustLeft.load();
        m_rcDest.top += m_adjustTop.load();
        m_rcDest.right += m_adjustRight.load();
        m_rcDest.bottom += m_adjustBottom.load();
        // Offsets that would turn the rectangle inside out leave it empty.
        m_rcDest.right = std::max(m_rcDest.right, m_rcDest.left);
        m_rcDest.bottom = std::max(m_rcDest.bottom, m_rcDest.top);
    }
    if (m_bWaitVBlank.load())
        m_pDirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    // The exchange takes the request once. Erasing the background clears the strips that a moved
    // rectangle no longer covers.
    if (m_bErase.exchange(false))
        InvalidateRect(m_hWnd, nullptr, TRUE);
    RECT src;
    if (pSrcRect)
        src = *pSrcRect;
    hr = m_pPrimary->Blt(&m_rcDest, m_pOffscreen, pSrcRect ? &src : nullptr, DDBLT_WAIT, nullptr);
    if (hr == DDERR_SURFACELOST) {
        // This picture is lost; the next one draws again.
        m_pPrimary->Restore();
        m_pOffscreen->Restore();
    }
    HookDue(pDue);
    return hr;
}

void DDrawRender::SetParam(int nType, void* pValue) {
    if (!pValue)
        return;
    switch (nType) {
    case kParamWaitVBlank:
        m_bWaitVBlank = *static_cast<const BYTE*>(pValue) == 1;
        break;
    case kParamAdjust: {
        int32_t v[5];
        // Copied because the host's pointer need not be aligned for int32; it must hold 20 bytes.
        std::memcpy(v, pValue, sizeof v);  // enable, left, bottom, right, top
        if (v[0] != 0) {
            m_bAdjust = true;
            // Deltas add to the earlier ones: left 10 sent twice moves the edge by 20.
            m_adjustLeft = AddClamped(m_adjustLeft.load(), v[1]);
            m_adjustBottom = AddClamped(m_adjustBottom.load(), v[2]);
            m_adjustRight = AddClamped(m_adjustRight.load(), v[3]);
            m_adjustTop = AddClamped(m_adjustTop.load(), v[4]);
            if (v[1] || v[2] || v[3] || v[4])
                m_bErase = true;
        } else {
            m_bAdjust = false;
            // Enabling again starts from no offset.
            m_adjustLeft = m_adjustTop = m_adjustRight = m_adjustBottom = 0;
        }
        break;
    }
    case kParamKeepAspect:
        m_bKeepAspect = *static_cast<const BYTE*>(pValue) == 1;
        break;
    default:
        break;
    }
}
