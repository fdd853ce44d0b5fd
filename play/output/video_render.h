#pragma once

#include <functional>

#include "qlplayer.h"

// Called after each drawn picture with the renderer's port and a device
// context of the window, released when the hook returns; empty: no hook.
using VideoDrawHook = std::function<void(int nPort, HDC hDC)>;

// The renderer behind a render output: shows decoded planar 4:2:0 pictures
// in a window.
class VideoRender {
public:
    // 0 ready; negative: the renderer cannot draw and the caller deletes it.
    virtual int Init(int nPort, HWND hWnd, int nWidth, int nHeight, VideoDrawHook pfnHook) = 0;
    // 0; -1 when the release was interrupted by a fault.
    virtual int Release() = 0;
    // pY: nHeight rows of nWidth luma bytes; pU, pV: nHeight/2 rows of
    // nWidth/2 samples each. pSrcRect: the part of the picture to show, in
    // picture pixels; null shows all of it.
    virtual int Draw(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight,
                     const RECT* pSrcRect) = 0;
    // Takes the window's client rectangle afresh.
    virtual void UpdateRect() = 0;
    // Display parameters; the base ignores every type.
    virtual void SetParam(int nType, void* pValue) {
        (void)nType;
        (void)pValue;
    }
    virtual ~VideoRender() = default;
};
