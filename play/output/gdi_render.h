#pragma once

#include "rgb_buffer.h"
#include "video_render.h"

// The renderer that draws through GDI alone: each picture is converted to a
// 24-bit bottom-up bitmap and stretched over the whole client area, drawn
// from the window's outer corner. It ignores the source rectangle, keeps no
// aspect ratio and takes no display parameters; Init cannot fail.
class GdiRender : public VideoRender {
public:
    GdiRender() = default;
    ~GdiRender() override = default;
    GdiRender(const GdiRender&) = delete;
    GdiRender& operator=(const GdiRender&) = delete;

    int Init(int nPort, HWND hWnd, int nWidth, int nHeight, VideoDrawHook pfnHook) override;
    int Release() override { return 0; }
    // 0 drawn; -1 for a missing plane, a non-positive size, or when the
    // buffer, the window's context, the memory context or the bitmap cannot
    // be had (whatever was made is freed again).
    int DrawPicture(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight, const RECT* pSrcRect,
                    HookCall* pDue) override;
    void UpdateRect() override {}

    const RgbBuffer& Buffer() const { return rgbBuffer; }

private:
    int nPort = -1;
    HWND hWnd = nullptr;
    VideoDrawHook pfnDrawHook = nullptr;
    RgbBuffer rgbBuffer;
};
