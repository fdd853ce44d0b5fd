/*
 * Holds YUV pictures in off-screen surfaces and paints them, converted to RGB, into the window of
 * the primary surface's clipper. A caller fills a surface between Lock and Unlock, then calls Blt
 * on the primary, which checks both surfaces and has the source run PaintWindow. Each surface
 * remembers the display epoch it was made or restored in and is lost once the system's epoch
 * differs. The surface mutex guards single calls, while m_locked marks the longer span in which a
 * caller owns the pixels.
 */
#include "direct_draw_surface7.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "direct_draw7.h"
#include "direct_draw_clipper.h"
#include "direct_draw_system.h"
#include "headless_monitors.h"
#include "picture_converters.h"
#include "window_api.h"
#include "window_pixels.h"

namespace {

constexpr BYTE kBlackY = 16;
constexpr BYTE kNeutralChroma = 128;

// Rounds up to a multiple of 16: a "YV12" width of 721 asks for 722 bytes and gets 736, whose
// half, 368, has room for 361 chroma samples.
LONG Align16(int64_t v) { return static_cast<LONG>((v + 15) & ~int64_t(15)); }

bool Packed(DWORD fourcc) { return fourcc == FOURCC_UYVY || fourcc == FOURCC_YUY2; }

// The V plane between luma and U has half the rows at half the pitch, a quarter of the luma size.
// With pitch 736 and height 480 the luma takes 353280 bytes, V another 88320, and U starts at
// 441600.
size_t Yv12UOffset(int height, LONG pitch) { return size_t(height) * size_t(pitch) * 5 / 4; }

// A rectangle without area is not inverted, though Empty covers both cases. Blt relies on the
// difference: an empty destination succeeds and paints nothing, an inverted one is an error.
bool Inverted(const RECT& r) { return r.right < r.left || r.bottom < r.top; }

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Inside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

// Source index for destination index d of a stretch from n source to m
// destination samples: the source sample under the destination's centre.
inline int Sample(int64_t d, int64_t n, int64_t m) { return static_cast<int>((2 * d + 1) * n / (2 * m)); }

}  // namespace

IDirectDrawSurface7* IDirectDrawSurface7::MakePrimary(std::shared_ptr<DDrawDeviceState> device) {
    // Read before the constructor call, which moves the device pointer away.
    int w = device->modeWidth, h = device->modeHeight;
    return new (std::nothrow) IDirectDrawSurface7(std::move(device), true, 0, w, h, w * 4);
}

IDirectDrawSurface7* IDirectDrawSurface7::MakeOffscreen(std::shared_ptr<DDrawDeviceState> device, DWORD fourcc,
                                                        int width, int height) {
    // Packed rows hold whole pixel pairs; a YV12 chroma row (half the pitch)
    // holds a sample for every pair as well.
    LONG pitch = Packed(fourcc) ? Align16(int64_t(width + 1) / 2 * 4) : Align16(width + 1);
    IDirectDrawSurface7* s = new (std::nothrow)
        IDirectDrawSurface7(std::move(device), false, fourcc, width, height, pitch);
    if (!s)
        return nullptr;
    const size_t luma = size_t(pitch) * height;
    // The U plane gets (height + 1) / 2 rows, so an odd height rounds its room up.
    s->m_bits = PageBlock(Packed(fourcc) ? luma : Yv12UOffset(height, pitch) + size_t((height + 1) / 2) * (pitch / 2));
    if (!s->m_bits && width > 0 && height > 0) {
        // Drops the only reference, which deletes the half-made surface.
        s->Release();
        return nullptr;
    }
    BYTE* bits = s->m_bits.get();
    if (Packed(fourcc)) {
        // One pixel pair in memory order: 128, 16, 128, 16 for "UYVY" and 16, 128, 16, 128 for
        // "YUY2". Zeroed memory would show as green, not black. The pitch is a multiple of 16, so
        // the 4-byte steps end exactly at the block's end.
        const BYTE black[4] = {
            fourcc == FOURCC_UYVY ? kNeutralChroma : kBlackY, fourcc == FOURCC_UYVY ? kBlackY : kNeutralChroma,
            fourcc == FOURCC_UYVY ? kNeutralChroma : kBlackY, fourcc == FOURCC_UYVY ? kBlackY : kNeutralChroma};
        for (size_t i = 0; i < s->m_bits.size(); i += 4)
            std::memcpy(bits + i, black, 4);
    } else if (bits) {
        std::memset(bits, kBlackY, luma);
        // Everything after the luma is chroma, so one fill covers both planes.
        std::memset(bits + luma, kNeutralChroma, s->m_bits.size() - luma);
    }
    return s;
}

IDirectDrawSurface7::IDirectDrawSurface7(std::shared_ptr<DDrawDeviceState> device, bool primary, DWORD fourcc,
                                         int width, int height, LONG pitch)
    : m_device(std::move(device)), m_primary(primary), m_fourcc(fourcc), m_width(width), m_height(height),
      m_pitch(pitch), m_epoch(DirectDrawSystem::Instance().DisplayEpoch()) {}

IDirectDrawSurface7::~IDirectDrawSurface7() {
    // Gives back the reference that SetClipper took.
    if (m_clipper)
        m_clipper->Release();
    // Lets CreateSurface make a new primary on this device.
    if (m_primary)
        m_device->hasPrimary = false;
}

// Comparing epochs loses every surface at once when the display changes, without a list of
// surfaces to walk.
bool IDirectDrawSurface7::Lost() const { return m_epoch != DirectDrawSystem::Instance().DisplayEpoch(); }

// Reads only const members and so needs no mutex. It replaces dwFlags as a whole, which is why
// Lock adds DDSD_LPSURFACE after the call.
void IDirectDrawSurface7::FillDesc(DDSURFACEDESC2* pDesc) const {
    pDesc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    pDesc->dwWidth = DWORD(m_width);
    pDesc->dwHeight = DWORD(m_height);
    pDesc->lPitch = m_pitch;
    if (m_primary) {
        pDesc->ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF};
        pDesc->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
    } else {
        pDesc->ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_FOURCC, m_fourcc, 0, 0, 0, 0};
        pDesc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    }
}

HRESULT IDirectDrawSurface7::GetSurfaceDesc(DDSURFACEDESC2* pDesc) {
    if (!pDesc || pDesc->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    FillDesc(pDesc);
    // The pixels are handed out by Lock alone.
    pDesc->lpSurface = nullptr;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Lock(RECT* pRect, DDSURFACEDESC2* pDesc, DWORD dwFlags, HANDLE hEvent) {
    (void)dwFlags;  // a software surface is never busy drawing
    if (!pDesc || pDesc->dwSize != sizeof(DDSURFACEDESC2) || pRect || hEvent)
        return DDERR_INVALIDPARAMS;
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::Lock); hr != DD_OK)
        return hr;
    if (m_primary)
        return DDERR_UNSUPPORTED;  // the monitor has no memory here
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Lost())
        return DDERR_SURFACELOST;
    if (m_locked)
        return DDERR_SURFACEBUSY;
    // The mutex is freed on return, but this flag stays until Unlock and makes a second Lock, or a
    // Blt from this surface, answer DDERR_SURFACEBUSY.
    m_locked = true;
    FillDesc(pDesc);
    pDesc->dwFlags |= DDSD_LPSURFACE;
    pDesc->lpSurface = m_bits.get();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Unlock(RECT* pRect) {
    if (pRect)
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Does not ask whether the surface is lost, so a caller can end its lock after the display has
    // changed.
    if (!m_locked)
        return DDERR_NOTLOCKED;
    m_locked = false;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetClipper(IDirectDrawClipper* pClipper) {
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::SetClipper); hr != DD_OK)
        return hr;
    if (!m_primary)
        return DDERR_INVALIDPARAMS;
    // The new reference is taken before the old one is dropped, so setting the same clipper again
    // cannot delete it.
    if (pClipper)
        pClipper->AddRef();
    IDirectDrawClipper* old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_clipper;
        m_clipper = pClipper;
    }
    // Released outside the mutex, as this may delete the clipper.
    if (old)
        old->Release();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Restore() {
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::Restore); hr != DD_OK)
        return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Lost())
        return DD_OK;
    // The stored mode never changes, so after a lasting change of size the caller needs a new
    // device; Restore succeeds only once the old size is back.
    if (!m_device->ModeUnchanged())
        return DDERR_WRONGMODE;
    // Only the epoch moves on. The block of pixels is kept, with its contents.
    m_epoch = DirectDrawSystem::Instance().DisplayEpoch();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::IsLost() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Lost() ? DDERR_SURFACELOST : DD_OK;
}

HRESULT IDirectDrawSurface7::Blt(RECT* pDestRect, IDirectDrawSurface7* pSrc, RECT* pSrcRect, DWORD dwFlags, void* pFx) {
    (void)dwFlags;  // never busy: DDBLT_WAIT changes nothing
    if (!pSrc)
        return DDERR_INVALIDPARAMS;  // colour fills are not offered
    if (pFx || !m_primary || pSrc->m_primary)
        return DDERR_UNSUPPORTED;
    DirectDrawSystem& sys = DirectDrawSystem::Instance();
    if (HRESULT hr = sys.TakeFailure(DDrawStep::Blt); hr != DD_OK)
        return hr;

    HWND hWnd = nullptr;
    {
        // This surface's mutex is released before the source's is taken, so a blit never holds
        // both.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Lost())
            return DDERR_SURFACELOST;
        if (m_clipper)
            m_clipper->GetHWnd(&hWnd);
        else
            hWnd = nullptr;
        // With a clipper the destination may reach beyond the monitor, as PaintWindow cuts it to
        // what is visible.
        if (!m_clipper && pDestRect && !Inside(*pDestRect, m_width, m_height))
            return DDERR_INVALIDRECT;
    }
    RECT dest = pDestRect ? *pDestRect : RECT{0, 0, m_width, m_height};
    if (Inverted(dest))
        return DDERR_INVALIDRECT;

    // Held until the painting is done, so a Lock from another thread waits and cannot change the
    // pixels halfway.
    std::lock_guard<std::mutex> lock(pSrc->m_mutex);
    if (pSrc->Lost())
        return DDERR_SURFACELOST;
    if (pSrc->m_locked)
        return DDERR_SURFACEBUSY;
    RECT src = pSrcRect ? *pSrcRect : RECT{0, 0, pSrc->m_width, pSrc->m_height};
    if (Empty(src) || !Inside(src, pSrc->m_width, pSrc->m_height))
        return DDERR_INVALIDRECT;
    // Without a window, or with an empty destination, nothing is painted, yet the blit is counted
    // and succeeds.
    if (hWnd && !Empty(dest))
        pSrc->PaintWindow(hWnd, dest, src);
    sys.CountBlit();
    return DD_OK;
}

IDirectDrawSurface7::PlanarRow IDirectDrawSurface7::Yv12Row(int sy) const {
    // Chroma rows round down, so the last luma row of an odd height has none of its own and shares
    // the one above: with height 5 there are 2, and row 4 is clamped from 2 to 1. A single-row
    // surface has no chroma row, and its count is 0.
    const int chromaRows = m_height / 2;
    const size_t c = size_t(std::clamp(sy / 2, 0, std::max(chromaRows - 1, 0))) * size_t(m_pitch / 2);
    return {m_bits.get() + size_t(sy) * m_pitch, m_bits.get() + Yv12UOffset(m_height, m_pitch) + c,
            m_bits.get() + size_t(m_height) * m_pitch + c, chromaRows > 0 ? m_width / 2 : 0};
}

void IDirectDrawSurface7::RowToXrgb(int sy, uint32_t* out) const {
    if (m_fourcc == FOURCC_YV12) {
        const PlanarRow r = Yv12Row(sy);
        yuv_row_to_xrgb32(r.y, r.u, r.v, r.chromaCount, out, m_width);
        return;
    }
    packed_row_to_xrgb32(m_bits.get() + size_t(sy) * m_pitch, m_fourcc == FOURCC_UYVY, out, m_width);
}

void IDirectDrawSurface7::SecondPixelsToXrgb(int sy, int first, uint32_t* out, int n) const {
    if (m_fourcc == FOURCC_YV12) {
        const PlanarRow r = Yv12Row(sy);
        // Steps to the pair that holds the first column. Column 5 lies in pair 2: luma byte 4 and
        // chroma byte 2 in "YV12", byte 8 in a packed row.
        const int pair = first / 2;
        yuv_row_second_pixels_to_xrgb32(r.y + 2 * pair, r.u + pair, r.v + pair,
                                        r.chromaCount > 0 ? r.chromaCount - pair : 0, out, n);
        return;
    }
    pixel_words_to_xrgb32(m_bits.get() + size_t(sy) * m_pitch + size_t(first / 2) * 4, out, n);
}

void IDirectDrawSurface7::PaintWindow(HWND hWnd, const RECT& dest, const RECT& src) const {
    RECT monitor;
    RECT client;
    POINT origin{0, 0};
    // If the monitor or the window is gone, nothing is painted, and Blt still reports success.
    if (!HeadlessMonitors::Instance().Rect(HeadlessMonitors::HandleOf(m_device->monitor), &monitor) ||
        !GetClientRect(hWnd, &client) || !ClientToScreen(hWnd, &origin))
        return;
    WindowPixels pixels(hWnd);
    if (!pixels.Locked())
        return;
    // Everything in screen coordinates, 64 bits wide: the visible part is the
    // destination on the monitor and inside the client area.
    const int64_t dl = int64_t(dest.left) + monitor.left, dt = int64_t(dest.top) + monitor.top;
    const int64_t dw = int64_t(dest.right) - dest.left, dh = int64_t(dest.bottom) - dest.top;
    // Limited to the pixel buffer as well, so a client area that differs from it in size cannot
    // lead to writes outside the buffer.
    const int64_t cw = std::min<int64_t>(client.right - client.left, pixels.Width());
    const int64_t ch = std::min<int64_t>(client.bottom - client.top, pixels.Height());
    // With the monitor at 1920 to 3840, a destination 800 wide at 100 and a client area 640 wide
    // at 2000, dl is 2020, and the visible part runs from 2020 to min(2820, 3840, 2640) = 2640.
    const int64_t x0 = std::max({dl, int64_t(monitor.left), int64_t(origin.x)});
    const int64_t x1 = std::min({dl + dw, int64_t(monitor.right), int64_t(origin.x) + cw});
    const int64_t y0 = std::max({dt, int64_t(monitor.top), int64_t(origin.y)});
    const int64_t y1 = std::min({dt + dh, int64_t(monitor.bottom), int64_t(origin.y) + ch});
    if (x0 >= x1 || y0 >= y1)
        return;
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    std::vector<int> columns(size_t(x1 - x0));
    // Measured from the unclipped left edge, so clipping hides columns without shifting the
    // picture. Four source columns shown on two give 1 and 3, the half-row case below; two shown
    // on four give 0, 0, 1, 1.
    for (int64_t x = x0; x < x1; ++x)
        columns[size_t(x - x0)] = src.left + Sample(x - dl, sw, dw);
    const int n = static_cast<int>(columns.size());
    // Unscaled columns are one run of the converted row.
    const bool sameWidth = sw == dw;
    // Whole unscaled rows are converted where they are shown.
    const bool wholeRows = sameWidth && columns[0] == 0 && n == m_width;
    // A "UYVY" or "YV12" row shown at half its width, the second pixel of
    // each pair, converts only the pixels shown; other stretches convert
    // their source row once and pick its pixels.
    const bool halfRow = !sameWidth && m_fourcc != FOURCC_YUY2 && (columns[0] & 1) &&
                         std::adjacent_find(columns.begin(), columns.end(), [](int a, int b) { return b - a != 2; }) ==
                             columns.end();
    // Stays empty when rows are converted directly into the window; otherwise it needs the full
    // surface width, because RowToXrgb writes m_width pixels whatever part is shown.
    std::vector<uint32_t> rgb;
    if (!wholeRows && !halfRow)
        rgb.resize(static_cast<size_t>(m_width));
    // No source row is -1, so the first row is always converted.
    int painted = -1;
    const uint32_t* previous = nullptr;
    for (int64_t y = y0; y < y1; ++y) {
        int sy = src.top + Sample(y - dt, sh, dh);
        uint32_t* out = pixels.Row(static_cast<int>(y - origin.y)) + (x0 - origin.x);
        // Source rows never go backwards as y grows, so equal ones are neighbours and comparing
        // with the last one is enough.
        if (sy == painted) {
            std::memcpy(out, previous, columns.size() * sizeof(uint32_t));  // a row stretched downward
            continue;
        }
        if (wholeRows) {
            RowToXrgb(sy, out);  // straight into the window
        } else if (halfRow) {
            SecondPixelsToXrgb(sy, columns[0], out, n);
        } else {
            RowToXrgb(sy, rgb.data());
            if (sameWidth) {
                // At equal widths the columns are consecutive, so the first one fixes the whole
                // run.
                std::memcpy(out, rgb.data() + columns[0], columns.size() * sizeof(uint32_t));
            } else {
                for (size_t i = 0; i < columns.size(); ++i)
                    out[i] = rgb[size_t(columns[i])];
            }
        }
        painted = sy;
        // Points into the window's own pixels, which stay locked while the WindowPixels object
        // lives.
        previous = out;
    }
}
