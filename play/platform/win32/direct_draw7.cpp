/*
 * Creates devices for monitors and, through them, surfaces and clippers. A GUID carries a
 * monitor's index, which DirectDrawCreateEx turns into a DDrawDeviceState holding the mode of that
 * moment; the device and its surfaces share that state, so it outlives whichever of them goes
 * first. Creating calls null their result before anything else can fail, and many calls ask
 * DirectDrawSystem for a failure to report before doing their work.
 */
#include "direct_draw7.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "direct_draw_clipper.h"
#include "direct_draw_surface7.h"
#include "direct_draw_system.h"
#include "headless_monitors.h"
#include "window_api.h"

namespace {
// Fills the first 12 of a GUID's 16 bytes; the monitor index takes the last 4.
constexpr uint8_t kGuidTag[12] = {'q', 'l', 'p', 'l', 'a', 'y', 'e', 'r', 'd', 'd', 'r', 'w'};

// Asks for the rectangle at each call, so the answer follows display changes. On failure the
// outputs are left unset.
bool MonitorSize(int index, int* w, int* h) {
    RECT r;
    if (!HeadlessMonitors::Instance().Rect(HeadlessMonitors::HandleOf(index), &r))
        return false;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return true;
}
}  // namespace

// Compares sizes only: a monitor that has moved but kept its width and height counts as unchanged.
bool DDrawDeviceState::ModeUnchanged() const {
    int w, h;
    return MonitorSize(monitor, &w, &h) && w == modeWidth && h == modeHeight;
}

// The index is not checked here, so a GUID can be made for a monitor that does not exist;
// DirectDrawCreateEx is what refuses it.
GUID DirectDrawDeviceGuid(int monitorIndex) {
    GUID g{};
    std::memcpy(g.bytes, kGuidTag, sizeof kGuidTag);
    uint32_t i = static_cast<uint32_t>(monitorIndex);
    std::memcpy(g.bytes + 12, &i, 4);
    return g;
}

HRESULT DirectDrawCreateEx(const GUID* lpGuid, IDirectDraw7** ppDD) {
    if (!ppDD)
        return DDERR_INVALIDPARAMS;
    *ppDD = nullptr;
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::Create); hr != DD_OK)
        return hr;
    int monitor = 0;
    if (lpGuid) {
        // Copied out rather than read through a cast pointer, as the byte array need not be
        // aligned for a uint32_t. Being unsigned, an index made from -1 reads as 0xFFFFFFFF and
        // fails the upper bound.
        uint32_t i;
        std::memcpy(&i, lpGuid->bytes + 12, 4);
        if (std::memcmp(lpGuid->bytes, kGuidTag, sizeof kGuidTag) != 0 || i >= uint32_t(HeadlessMonitors::kMaxMonitors))
            return DDERR_INVALIDDIRECTDRAWGUID;
        monitor = static_cast<int>(i);
    }
    auto state = std::make_shared<DDrawDeviceState>();
    state->monitor = monitor;
    // An index within the limit can still name no present monitor. The size stored here is what
    // ModeUnchanged later compares with, and what a primary surface takes as its own.
    if (!MonitorSize(monitor, &state->modeWidth, &state->modeHeight))
        return DDERR_INVALIDDIRECTDRAWGUID;  // that monitor is gone
    IDirectDraw7* dd = new (std::nothrow) IDirectDraw7(std::move(state));
    if (!dd)
        return DDERR_OUTOFMEMORY;
    *ppDD = dd;
    return DD_OK;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, void* lpContext, DWORD dwFlags) {
    if (!lpCallback)
        return DDERR_INVALIDPARAMS;
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::Enumerate); hr != DD_OK)
        return hr;
    // Arrays rather than literals, since the callback takes non-const strings.
    char description[] = "Primary Display Driver";
    char name[] = "display";
    // A callback that returns FALSE ends the enumeration early, which still counts as success.
    if (!lpCallback(nullptr, description, name, lpContext, nullptr))
        return DD_OK;
    if (!(dwFlags & DDENUM_ATTACHEDSECONDARYDEVICES))
        return DD_OK;
    // The count is taken once, before the callbacks run.
    int count = static_cast<int>(HeadlessMonitors::Instance().List().size());
    for (int i = 0; i < count; ++i) {
        // The GUID and both strings live for one round of the loop, so a callback that wants to
        // keep them must copy them. Index 0 is shown as display 1.
        GUID guid = DirectDrawDeviceGuid(i);
        char monitorDescription[48], monitorName[48];
        std::snprintf(monitorDescription, sizeof monitorDescription, "Headless display %d", i + 1);
        std::snprintf(monitorName, sizeof monitorName, "\\\\.\\DISPLAY%d", i + 1);
        if (!lpCallback(&guid, monitorDescription, monitorName, lpContext, HeadlessMonitors::HandleOf(i)))
            break;
    }
    return DD_OK;
}

IDirectDraw7::IDirectDraw7(std::shared_ptr<DDrawDeviceState> state) : m_state(std::move(state)) {}

HRESULT IDirectDraw7::SetCooperativeLevel(HWND hWnd, DWORD dwFlags) {
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::CooperativeLevel); hr != DD_OK)
        return hr;
    // The flags must equal DDSCL_NORMAL exactly, so another bit beside it is refused. The window
    // is checked but not stored; painting finds its window through the clipper.
    if (dwFlags != DDSCL_NORMAL || (hWnd && !IsWindow(hWnd)))
        return DDERR_INVALIDPARAMS;
    return DD_OK;
}

HRESULT IDirectDraw7::CreateSurface(DDSURFACEDESC2* pDesc, IDirectDrawSurface7** ppSurface, void* pOuter) {
    if (!ppSurface)
        return DDERR_INVALIDPARAMS;
    *ppSurface = nullptr;
    if (!pDesc || pDesc->dwSize != sizeof(DDSURFACEDESC2) || pOuter || !(pDesc->dwFlags & DDSD_CAPS))
        return DDERR_INVALIDPARAMS;
    DirectDrawSystem& sys = DirectDrawSystem::Instance();
    const DWORD caps = pDesc->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        if (HRESULT hr = sys.TakeFailure(DDrawStep::CreatePrimary); hr != DD_OK)
            return hr;
        // The exchange tests and claims the slot in one step, so of two threads asking at once
        // only one gets the primary. The surface's destructor frees the slot again.
        if (m_state->hasPrimary.exchange(true))
            return DDERR_PRIMARYSURFACEALREADYEXISTS;
        IDirectDrawSurface7* s = IDirectDrawSurface7::MakePrimary(m_state);
        if (!s) {
            // No surface exists whose destructor could free the slot, so it is given back here;
            // otherwise the device could never make a primary again.
            m_state->hasPrimary = false;
            return DDERR_OUTOFMEMORY;
        }
        *ppSurface = s;
        return DD_OK;
    }
    if (HRESULT hr = sys.TakeFailure(DDrawStep::CreateOffscreen); hr != DD_OK)
        return hr;
    const DWORD need = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    if (!(caps & DDSCAPS_OFFSCREENPLAIN) || (pDesc->dwFlags & need) != need)
        return DDERR_INVALIDPARAMS;
    const DDPIXELFORMAT& pf = pDesc->ddpfPixelFormat;
    // Only FourCC formats pass, and only those DirectDrawSystem accepts at the moment.
    if (pf.dwSize != sizeof(DDPIXELFORMAT) || !(pf.dwFlags & DDPF_FOURCC) || !sys.Accepts(pf.dwFourCC))
        return DDERR_INVALIDPIXELFORMAT;
    // The limit applies to the size asked for, before it is rounded up.
    if (pDesc->dwWidth == 0 || pDesc->dwHeight == 0 || pDesc->dwWidth > DWORD(IDirectDrawSurface7::kMaxSide) ||
        pDesc->dwHeight > DWORD(IDirectDrawSurface7::kMaxSide))
        return DDERR_INVALIDPARAMS;
    // Both sides are rounded up to a multiple of the granularity: with 8, a width of 101 becomes
    // (101 + 7) / 8 * 8 = 104. The surface may thus be larger than requested, and callers must
    // read its real size from the descriptor.
    const int g = sys.SurfaceGranularity();
    const int w = static_cast<int>((pDesc->dwWidth + g - 1) / g * g);
    const int h = static_cast<int>((pDesc->dwHeight + g - 1) / g * g);
    IDirectDrawSurface7* s = IDirectDrawSurface7::MakeOffscreen(m_state, pf.dwFourCC, w, h);
    if (!s)
        return DDERR_OUTOFMEMORY;
    *ppSurface = s;
    return DD_OK;
}

HRESULT IDirectDraw7::CreateClipper(DWORD dwFlags, IDirectDrawClipper** ppClipper, void* pOuter) {
    if (!ppClipper)
        return DDERR_INVALIDPARAMS;
    *ppClipper = nullptr;
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::CreateClipper); hr != DD_OK)
        return hr;
    if (dwFlags != 0 || pOuter)
        return DDERR_INVALIDPARAMS;
    IDirectDrawClipper* c = new (std::nothrow) IDirectDrawClipper();
    if (!c)
        return DDERR_OUTOFMEMORY;
    *ppClipper = c;
    return DD_OK;
}

HRESULT IDirectDraw7::GetCaps(DDCAPS* pDriverCaps, DDCAPS* pHelCaps) {
    DirectDrawSystem& sys = DirectDrawSystem::Instance();
    if (HRESULT hr = sys.TakeFailure(DDrawStep::GetCaps); hr != DD_OK)
        return hr;
    // Both records are checked before either is written, so a refused call changes neither.
    if ((!pDriverCaps && !pHelCaps) || (pDriverCaps && pDriverCaps->dwSize != sizeof(DDCAPS)) ||
        (pHelCaps && pHelCaps->dwSize != sizeof(DDCAPS)))
        return DDERR_INVALIDPARAMS;
    // Driver and emulation layer report the same abilities, since a single software implementation
    // stands behind both.
    for (DDCAPS* c : {pDriverCaps, pHelCaps}) {
        if (!c)
            continue;
        c->dwCaps = sys.Caps();
        c->dwFXCaps = sys.FxCaps();
        c->dwNumFourCCCodes = 0;
        for (DWORD f : {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12})
            c->dwNumFourCCCodes += sys.Accepts(f) ? 1 : 0;
    }
    return DD_OK;
}

HRESULT IDirectDraw7::GetDisplayMode(DDSURFACEDESC2* pDesc) {
    if (!pDesc || pDesc->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    int w, h;
    // Reads the monitor as it is now, not the mode stored in the device, so after a change this
    // can differ from the size of the primary surface.
    if (!MonitorSize(m_state->monitor, &w, &h))
        return DDERR_GENERIC;
    pDesc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    pDesc->dwWidth = DWORD(w);
    pDesc->dwHeight = DWORD(h);
    // Four bytes per pixel without padding: a width of 1920 gives 7680.
    pDesc->lPitch = w * 4;
    pDesc->ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF};
    return DD_OK;
}

HRESULT IDirectDraw7::WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent) {
    if (dwFlags != DDWAITVB_BLOCKBEGIN || hEvent)
        return DDERR_INVALIDPARAMS;
    // Blanks fall on whole 60ths of a second of the steady clock.
    using namespace std::chrono;
    constexpr auto period = duration_cast<steady_clock::duration>(seconds(1)) / DirectDrawSystem::kVBlankHz;
    auto now = steady_clock::now().time_since_epoch();
    // The division rounds down, so adding one gives the next boundary: at 40 ms, with a period of
    // about 16.67 ms, 2 + 1 periods end at about 50 ms. A call made exactly on a boundary waits a
    // whole period. Counting from the clock's epoch gives all devices the same blanks.
    std::this_thread::sleep_until(steady_clock::time_point((now / period + 1) * period));
    DirectDrawSystem::Instance().CountVBlankWait();
    return DD_OK;
}
