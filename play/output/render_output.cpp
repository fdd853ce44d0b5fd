#include "render_output.h"

#include <algorithm>
#include <new>
#include <utility>

#include "auto_lock.h"
#include "ddraw_render.h"
#include "display_device.h"
#include "gdi_render.h"
#include "wave_out_player.h"

RenderOutput::~RenderOutput() { Close(); }

int RenderOutput::EnumDDrawDevices() {
    HRESULT hr = DirectDrawEnumerateExA(&RenderOutput::DDrawEnumCallback, nullptr, DDENUM_ATTACHEDSECONDARYDEVICES);
    return hr < 0 ? hr : 0;
}

BOOL QL_CALL RenderOutput::DDrawEnumCallback(GUID* lpGUID, char*, char*, void*, HMONITOR hMonitor) {
    // The primary display driver comes without a GUID and is not listed.
    if (lpGUID) {
        DisplayDevice d;
        std::copy(lpGUID->bytes, lpGUID->bytes + sizeof d.guid, d.guid);
        d.hMonitor = hMonitor;
        try {
            g_displayDevices.push_back(d);
        } catch (const std::bad_alloc&) {
        }
    }
    return TRUE;
}

bool RenderOutput::OpenDisplay(int nPort, HWND hWnd, int nWidth, int nHeight, VideoDrawHook pfnHook, int nType) {
    AutoLock open(g_csOutputOpen);
    if (!g_bDevicesListed) {
        EnumDDrawDevices();
        g_bDevicesListed = 1;
    }
    // In use from the start, so that what the renderer's Init draws is kept.
    WindowUse use(hWnd);
    std::unique_ptr<VideoRender> render;
    if (nType == kTypeDDraw)
        render.reset(new (std::nothrow) DDrawRender());
    else
        render.reset(new (std::nothrow) GdiRender());
    if (!render || render->Init(nPort, hWnd, nWidth, nHeight, std::move(pfnHook)) < 0)
        return false;
    std::unique_ptr<VideoRender> old;
    {
        AutoLock lock(cs);
        old = std::move(pVideo);
        pVideo = std::move(render);
        std::swap(window, use);
    }
    // The old renderer goes first, then the use of its window.
    old.reset();
    return true;
}

bool RenderOutput::OpenSound(int nChannels, int nSampleRate, int nBits) {
    AutoLock open(g_csOutputOpen);
    if (pAudio.load())
        return true;
    std::unique_ptr<WaveOutPlayer> player(new (std::nothrow) WaveOutPlayer());
    if (!player || player->Open(nChannels, nSampleRate, nBits, 0) < 0)
        return false;
    pAudio = player.release();
    return true;
}

void RenderOutput::Close() {
    AudioOut* audio = nullptr;
    WindowUse use;
    {
        AutoLock lock(cs);
        pVideo.reset();
        std::swap(window, use);
        audio = pAudio.exchange(nullptr);
    }
    if (audio) {
        audio->Stop();
        audio->Close();
        delete audio;
    }
}

bool RenderOutput::HasRenderer() {
    AutoLock lock(cs);
    return pVideo != nullptr;
}

bool RenderOutput::Draw(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight, const RECT* pSrcRect) {
    VideoRender::HookCall due;
    {
        AutoLock lock(cs);
        if (!pVideo)
            return false;
        pVideo->DrawPicture(pY, pU, pV, nWidth, nHeight, pSrcRect, &due);
    }
    // The host's hook may call any export, a Stop or a redraw of this output
    // among them: it runs with the output's lock released.
    due.Run();
    return true;
}

int RenderOutput::PlaySound(BYTE* pData, int nLen, int nBits, int nSampleRate, int nChannels) {
    AudioOut* audio = pAudio.load();
    if (!audio)
        return -1;
    int channels = 0, rate = 0, bits = 0;
    audio->GetFormat(&channels, &rate, &bits);
    if (bits != nBits || rate != nSampleRate || channels != nChannels) {
        // The player keeps the new format even when it does not open, so
        // blocks of that format are refused by Write until it changes again.
        audio->Close();
        if (audio->Open(nChannels, nSampleRate, nBits, 0) < 0)
            return -1;
    }
    return audio->Write(pData, nLen);
}

void RenderOutput::SetDisplayParam(int nType, void* pValue) {
    // Under the port lock, as every replacing or deleting of the renderer is:
    // the output's lock is not needed, and a draw hook waiting for the port
    // lock must not hold it.
    if (pVideo)
        pVideo->SetParam(nType, pValue);
}
