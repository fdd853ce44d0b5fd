#include "port_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "exception_guard.h"
#include "wave_volume.h"
#include "worker_thread.h"

namespace {

bool Registered(const PortCallbacks* callbacks, int kind) { return callbacks && callbacks->IsSet(kind); }

// Whether the decode callback takes the pictures (kind 1) or sound (kind 2)
// instead of the devices.
bool DecodeTakes(const PortCallbacks* callbacks, int nDecCBStream, int kind) {
    return Registered(callbacks, PortCallbacks::kDec) && (nDecCBStream == QL_DECCB_BOTH || nDecCBStream == kind);
}

// The part of a host's rectangle that lies on a w x h picture; false when
// none does.
bool FitToPicture(const RECT& r, int w, int h, RECT* pOut) {
    const RECT fit{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, w),
                   std::min<LONG>(r.bottom, h)};
    if (fit.right <= fit.left || fit.bottom <= fit.top)
        return false;
    *pOut = fit;
    return true;
}

template <typename T>
T Clamped(double v, T lo, T hi) {
    return static_cast<T>(std::clamp(v, double(lo), double(hi)));
}

}  // namespace

PortOutput::PortOutput(int port, PortHost& host) : nPort(port), m_host(host) {}

PortOutput::~PortOutput() { Close(); }

bool PortOutput::OpenDisplay(HWND hWnd) {
    if (!hWnd)
        return false;
    auto callbacks = m_host.Callbacks();
    VideoDrawHook hook;
    if (m_host.DrawHookWanted() || Registered(callbacks.get(), PortCallbacks::kDraw))
        hook = [this](int, HDC hDC) { DrawHook(hDC); };
    // DirectDraw twice, then GDI, whose renderer always opens.
    nRenderType = RenderOutput::kTypeDDraw;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (mainOutput.OpenDisplay(nPort, hWnd, kMainOpenWidth, kMainOpenHeight, hook, nRenderType)) {
            bDisplayOpen = 1;
            return true;
        }
    }
    nRenderType = RenderOutput::kTypeGdi;
    if (mainOutput.OpenDisplay(nPort, hWnd, kMainOpenWidth, kMainOpenHeight, hook, nRenderType)) {
        bDisplayOpen = 1;
        return true;
    }
    return false;
}

void PortOutput::Close() {
    mainOutput.Close();
    secondOutput.Close();
    bDisplayOpen = 0;
    nCurFrameNum = -1;
    nShownFrames = 0;
    for (DisplayRegion& r : regions) {
        if (r.nId.load() >= 0)
            r.output.Close();
    }
}

bool PortOutput::MainSource(int w, int h, RECT* pOut) {
    RECT r;
    {
        std::lock_guard<std::mutex> lock(m_rectLock);
        r = rcMainSrc;
    }
    if (r.right == 0 || r.bottom == 0)
        return false;
    // The host's rectangle goes unchecked into the setting: only its part on
    // the picture reaches a blit, and nothing of it leaves the whole picture.
    return FitToPicture(r, w, h, pOut);
}

void PortOutput::DrawQuarter(const BYTE* pY, int w, int h) {
    const size_t luma = size_t(w) * h, need = luma * 3 / 2;
    // The draw takes the buffer out and runs unlocked, hook included: a hook
    // that redraws, on this thread or another, finds none and makes its own.
    std::unique_ptr<BYTE[]> buf;
    size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(m_quarterLock);
        buf = std::move(pQuarterBuf);
        size = std::exchange(nQuarterSize, 0);
    }
    if (size < need) {
        // Made for the largest picture so far: a bigger one makes it anew.
        buf.reset(new (std::nothrow) BYTE[need]);
        size = buf ? need : 0;
        if (!buf)
            return;
    }
    BYTE* q = buf.get();
    std::memcpy(q, pY, need);
    QuarterPicture(q, q + luma, q + luma * 5 / 4, w, h);
    mainOutput.Draw(q, q + luma, q + luma * 5 / 4, w / 2, h / 2, nullptr);
    std::lock_guard<std::mutex> lock(m_quarterLock);
    if (size > nQuarterSize) {
        pQuarterBuf = std::move(buf);
        nQuarterSize = size;
    }
}

bool PortOutput::ShowPicture(int port, BYTE* pY, BYTE* pU, BYTE* pV, int nCount, int nSize, ShownStream stream) {
    if (port != nPort)
        return false;
    nCurFrameNum += nCount;
    if (!pY)
        return true;
    ++nShownFrames;
    auto callbacks = m_host.Callbacks();
    const int w = nWidth.load(), h = nHeight.load();
    if (Registered(callbacks.get(), PortCallbacks::kDisplay))
        callbacks->InvokeDisplayCallBack(pY, w, h, nSize);
    if (DecodeTakes(callbacks.get(), nDecCBStream.load(), QL_DECCB_VIDEO)) {
        callbacks->InvokeDecCallBack(1, pY, nSize, w, h, 0);
        return true;
    }
    if (!bDisplayOpen.load())
        return false;
    // Every output reads a whole picture of the current size at pY.
    const size_t picture = size_t(std::max(w, 0)) * std::max(h, 0) * 3 / 2;
    if (w <= 0 || h <= 0 || nSize < 0 || size_t(nSize) < picture)
        return true;

    for (DisplayRegion& r : regions) {
        if (r.bEnable.load())
            RefreshRegion(r.nId.load(), pY);
    }
    if (nDisplayType.load() == 2) {
        DrawQuarter(pY, w, h);
        return true;
    }
    const int fps = stream.frameRate;
    RECT src;
    const bool cropped = MainSource(w, h, &src);
    if (fps <= kMaxDrawRate) {
        if (cropped) {
            mainOutput.Draw(pY, pU, pV, w, h, &src);
            return true;
        }
        mainOutput.Draw(pY, pU, pV, w, h, nullptr);
        if (stream.svcMode == 2) {
            // The base layer follows the picture only in buffers that hold it.
            const int hw = w / 2, hh = h / 2;
            const size_t baseLuma = size_t(hw) * hh;
            if (size_t(nSize) >= picture + baseLuma * 3 / 2) {
                BYTE* b = pY + picture;
                secondOutput.Draw(b, b + baseLuma, b + baseLuma * 5 / 4, hw, hh, nullptr);
            }
        }
        return true;
    }
    // Above 25 a second only every (rate / 25)-th picture is drawn.
    const int every = fps / kMaxDrawRate;
    if (nSkipCount.load() % every == 0)
        mainOutput.Draw(pY, pU, pV, w, h, cropped ? &src : nullptr);
    if (++nSkipCount > kSkipRestart)
        nSkipCount = 0;
    return true;
}

bool PortOutput::RefreshRegion(int nRegion, BYTE* pY, int w, int h) {
    if (nRegion < 0 || nRegion >= kRegions)
        return false;
    if (w <= 0 || h <= 0) {
        w = nWidth.load();
        h = nHeight.load();
    }
    DisplayRegion& r = regions[nRegion];
    RECT rc;
    {
        std::lock_guard<std::mutex> lock(m_rectLock);
        rc = r.rcSrc;
    }
    // A rectangle checked against an earlier, bigger picture is cut to the
    // current one.
    RECT fit;
    const RECT* src = FitToPicture(rc, w, h, &fit) ? &fit : nullptr;
    const size_t luma = size_t(std::max(w, 0)) * std::max(h, 0);
    GuardedRun([&] { r.output.Draw(pY, pY ? pY + luma : nullptr, pY ? pY + luma * 5 / 4 : nullptr, w, h, src); });
    return true;
}

bool PortOutput::Refresh(BYTE* pic, int w, int h) {
    auto callbacks = m_host.Callbacks();
    if (DecodeTakes(callbacks.get(), nDecCBStream.load(), QL_DECCB_VIDEO))
        return false;
    if (w <= 0 || h <= 0) {
        w = nWidth.load();
        h = nHeight.load();
    }
    if (w <= 0 || h <= 0 || !bDisplayOpen.load())
        return false;
    const size_t luma = size_t(w) * h;
    GuardedRun([&] {
        if (nDisplayType.load() == 2) {
            if (pic)
                DrawQuarter(pic, w, h);
            return;
        }
        // Without a picture the renderer gets a null plane and draws nothing.
        mainOutput.Draw(pic, pic ? pic + luma : nullptr, pic ? pic + luma * 5 / 4 : nullptr, w, h, nullptr);
    });
    return true;
}

namespace {
// Keeps every second sample of every second row, packed from the plane's
// start: each output position lies at or before its input position, so the
// pass needs no second buffer. Walking pointers, not indexes: GCC 12 at -O1
// and -O2 turns the indexed form of this in-place loop into a copy of the
// plane onto itself.
void DecimatePlane(BYTE* plane, int stride, int cols, int rows) {
    BYTE* dst = plane;
    for (int r = 0; r < rows; ++r) {
        const BYTE* src = plane + size_t(2 * r) * stride;
        for (int c = 0; c < cols; ++c, src += 2)
            *dst++ = *src;
    }
}
}  // namespace

void PortOutput::QuarterPicture(BYTE* pY, BYTE* pU, BYTE* pV, int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    DecimatePlane(pY, w, w >> 1, h >> 1);
    DecimatePlane(pU, w / 2, w >> 2, h >> 2);
    DecimatePlane(pV, w / 2, w >> 2, h >> 2);
}

bool PortOutput::SetDisplayRegion(int nRegion, HWND hWnd, const RECT* pSrcRect, BOOL bEnable) {
    if (nRegion < 0 || nRegion >= kRegions)
        return false;
    if (nRegion == 0) {
        std::lock_guard<std::mutex> lock(m_rectLock);
        rcMainSrc = pSrcRect && bEnable ? *pSrcRect : RECT{0, 0, 0, 0};
        return true;
    }
    DisplayRegion& r = regions[nRegion];
    if (bEnable == 1) {
        const int w = nWidth.load(), h = nHeight.load();
        if (pSrcRect) {
            const RECT& s = *pSrcRect;
            if (s.right <= s.left || s.bottom <= s.top || s.left < 0 || s.top < 0 || s.right > w || s.bottom > h)
                return false;
        }
        const RECT rc = pSrcRect ? *pSrcRect : RECT{0, 0, w, h};
        if (r.nId.load() < 0) {
            // Regions draw through DirectDraw only, without hook.
            r.output.OpenDisplay(-1, hWnd, kInitialWidth, kInitialHeight, nullptr, RenderOutput::kTypeDDraw);
            r.nId = nRegion;
        }
        {
            std::lock_guard<std::mutex> lock(m_rectLock);
            r.rcSrc = rc;
        }
        r.bEnable = 1;
        return true;
    }
    r.bEnable = 0;
    r.output.Close();
    r.nId = -1;
    std::lock_guard<std::mutex> lock(m_rectLock);
    r.rcSrc = RECT{0, 0, 0, 0};
    return true;
}

void PortOutput::SetSecondWnd(HWND hWnd) {
    secondOutput.Close();
    if (hWnd)
        secondOutput.OpenDisplay(-1, hWnd, kInitialWidth, kInitialHeight, nullptr, RenderOutput::kTypeDDraw);
}

bool PortOutput::PlayAudio(int port, BYTE* pBuf, int nLen, int nBits, int nSampleRate, int nChannels) {
    if (port != nPort)
        return false;
    auto callbacks = m_host.Callbacks();
    if (Registered(callbacks.get(), PortCallbacks::kAudio))
        callbacks->InvokeAudioCallBack(pBuf, nLen, nBits == 8 ? QL_T_AUDIO8 : QL_T_AUDIO16, nBits);
    if (DecodeTakes(callbacks.get(), nDecCBStream.load(), QL_DECCB_AUDIO)) {
        callbacks->InvokeDecCallBack(2, pBuf, nLen, nBits, nSampleRate, nChannels);
        return true;
    }
    if (const int coef = nWaveCoef.load())
        AdjustWaveAudio(pBuf, nLen, nBits, coef);
    if (mainOutput.PlaySound(pBuf, nLen, nBits, nSampleRate, nChannels) < 0) {
        // No player, or one that does not open for this format: once more.
        WorkerThread::SleepMs(kSoundRetryMs);
        mainOutput.PlaySound(pBuf, nLen, nBits, nSampleRate, nChannels);
    }
    return true;
}

bool PortOutput::AdjustWaveAudio(BYTE* pBuf, int nLen, int nBits, int nCoef) {
    if (nBits != 8 && nBits != 16)
        return false;
    if (!pBuf || nLen <= 0)
        return true;
    const double k = (nCoef + 100) / 100.0;
    if (nBits == 8) {
        for (int i = 0; i < nLen; ++i)
            pBuf[i] = Clamped<BYTE>(128 + std::floor((pBuf[i] - 128) * k + 0.5), 0, 255);
        return true;
    }
    for (int i = 0; i + 1 < nLen; i += 2) {
        int16_t s;
        std::memcpy(&s, pBuf + i, 2);
        s = Clamped<int16_t>(std::floor(s * k + 0.5), -32768, 32767);
        std::memcpy(pBuf + i, &s, 2);
    }
    return true;
}

bool PortOutput::OpenSound() {
    const bool opened = mainOutput.OpenSound(1, 8000, 8);
    SetVolume(GetVolume());
    return opened;
}

bool PortOutput::SetVolume(DWORD n) {
    if (!bDisplayOpen.load())
        return false;
    const DWORD v = n & 0xFFFF;
    nVolume = v * 65536 + v;
    SetSystemWaveVolume(v);
    return true;
}

void PortOutput::SetWaveAudioCoef(int n) { nWaveCoef = n; }

void PortOutput::SetOverlayMode(BOOL bOverlay, COLORREF key) {
    if (bOverlay) {
        nRenderType = 1;
        colorKey = key;
    } else {
        nRenderType = 0;
    }
}

void PortOutput::SetDisplayParam(int nType, void* pValue) { mainOutput.SetDisplayParam(nType, pValue); }

void PortOutput::SetDecCBStream(int n) { nDecCBStream = n; }

bool PortOutput::SetDisplayType(int n) {
    if (n != 1 && n != 2)
        return false;
    nDisplayType = n;
    return true;
}

void PortOutput::SetPictureSize(int w, int h) {
    nWidth = w;
    nHeight = h;
}

void PortOutput::SetCurFrameNum(int n, uint32_t nTotalFrames) {
    if (n < 0 || static_cast<uint32_t>(n) >= nTotalFrames)
        return;
    nCurFrameNum = n;
}

void PortOutput::DrawHook(HDC hDC) {
    auto callbacks = m_host.Callbacks();
    if (Registered(callbacks.get(), PortCallbacks::kDraw))
        callbacks->InvokeDrawFun(hDC);
}
