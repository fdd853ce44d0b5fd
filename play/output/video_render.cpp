/*
 * Lends a due draw hook a device context and releases it afterwards.
 */
#include "video_render.h"

#include "window_dc.h"

void VideoRender::HookCall::Run() const {
    if (!pfnHook)
        return;
    HDC hDC = bWholeWindow ? GetWindowDC(hWnd) : GetDC(hWnd);
    pfnHook(nPort, hDC);
    if (hDC)
        ReleaseDC(hWnd, hDC);
}
