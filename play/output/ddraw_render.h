#pragma once

#include <atomic>

#include "direct_draw.h"
#include "picture_converters.h"
#include "video_render.h"

// Renderer type 0: converts each picture into an off-screen DirectDraw
// surface of the picture's size and lets the device stretch it onto the
// primary surface of the window's monitor, inside the window's client area.
class DDrawRender : public VideoRender {
public:
    // SetParam types.
    static constexpr int kParamWaitVBlank = 1;  // one byte: 1 waits for the vertical blank
    static constexpr int kParamAdjust = 4;      // five int32: enable, left, bottom, right, top deltas
    static constexpr int kParamKeepAspect = 5;  // one byte: 1 keeps the picture's aspect ratio
    // Accumulated edge offsets stay within this many pixels either way.
    static constexpr int kAdjustLimit = 65536;

    DDrawRender();
    ~DDrawRender() override;
    DDrawRender(const DDrawRender&) = delete;
    DDrawRender& operator=(const DDrawRender&) = delete;

    // Makes the device of the window's monitor, its primary surface with a
    // clipper on the window, and an off-screen surface of nWidth x nHeight in
    // the first of UYVY, YUY2, YV12 the device accepts. 0, or the failing
    // step: -1 device (or a fault), -2 cooperative level, -3 primary surface,
    // -6 capabilities, -5 a capability missing, -4 off-screen surface or clipper.
    int Init(int nPort, HWND hWnd, int nWidth, int nHeight, VideoDrawHook pfnHook) override;
    int Release() override;
    // 0 when the picture was blitted or skipped; the negative result of a
    // failed blit (the hook still runs); -1 when re-creating the device failed.
    int DrawPicture(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight, const RECT* pSrcRect,
                    HookCall* pDue) override;
    void UpdateRect() override;
    void SetParam(int nType, void* pValue) override;

    // What the renderer holds, for its callers' tests.
    bool Ready() const { return m_pPrimary && m_pOffscreen; }
    DWORD OffscreenFourCC() const;
    SurfaceConverter Converter() const { return m_pfnConvert; }
    const RECT& ClientRectOnMonitor() const { return m_rcClient; }
    const RECT& DestRect() const { return m_rcDest; }
    int OriginX() const { return m_nOriginX; }
    int OriginY() const { return m_nOriginY; }
    int DisplayWidth() const { return m_nDisplayWidth; }
    int DisplayHeight() const { return m_nDisplayHeight; }

private:
    int CreateDevice();
    int CreateOffscreen();
    void ReleaseSurfaces();
    bool FindMonitorOrigin(int* pX, int* pY);
    // Fits the picture into m_rcClient, keeping its aspect ratio.
    void KeepAspect(int nWidth, int nHeight);
    // Release and Init with the stored arguments: -1 when that failed, else 0.
    int Recreate();
    void HookDue(HookCall* pDue) const;

    int m_nPort = -1;
    int m_nWidth = 352;
    int m_nHeight = 288;
    HWND m_hWnd = nullptr;
    VideoDrawHook m_pfnDrawHook = nullptr;
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOffscreen = nullptr;
    SurfaceConverter m_pfnConvert = nullptr;
    RECT m_rcClient{};
    RECT m_rcDest{};
    int m_nDisplayWidth = 0;
    int m_nDisplayHeight = 0;
    int m_nOriginX = 0;
    int m_nOriginY = 0;
    // Written by SetParam on the host's thread, read by Draw once a picture.
    std::atomic<bool> m_bWaitVBlank{false};
    std::atomic<bool> m_bAdjust{false};
    std::atomic<int> m_adjustLeft{0};
    std::atomic<int> m_adjustTop{0};
    std::atomic<int> m_adjustRight{0};
    std::atomic<int> m_adjustBottom{0};
    std::atomic<bool> m_bErase{false};
    std::atomic<bool> m_bKeepAspect{false};
};
