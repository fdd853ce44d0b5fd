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
    // The hook a draw has left due. It holds no pointer into the renderer, so
    // it runs after the caller let go of its locks, even if the renderer is
    // gone by then: the host's hook may call any export.
    struct HookCall {
        VideoDrawHook pfnHook = nullptr;
        int nPort = -1;
        HWND hWnd = nullptr;
        bool bWholeWindow = false;  // a context of the whole window, else of its client area
        // Runs the hook, if one is due, with a context of the window.
        void Run() const;
    };

    // 0 ready; negative: the renderer cannot draw and the caller deletes it.
    virtual int Init(int nPort, HWND hWnd, int nWidth, int nHeight, VideoDrawHook pfnHook) = 0;
    // 0; -1 when the release was interrupted by a fault.
    virtual int Release() = 0;
    // pY: nHeight rows of nWidth luma bytes; pU, pV: nHeight/2 rows of
    // nWidth/2 samples each. pSrcRect: the part of the picture to show, in
    // picture pixels; null shows all of it. The hook, when due, runs before
    // Draw returns.
    int Draw(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight, const RECT* pSrcRect) {
        HookCall due;
        const int r = DrawPicture(pY, pU, pV, nWidth, nHeight, pSrcRect, &due);
        due.Run();
        return r;
    }
    // Draw without running the hook: *pDue says whether and how it is due.
    virtual int DrawPicture(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight,
                            const RECT* pSrcRect, HookCall* pDue) = 0;
    // Takes the window's client rectangle afresh.
    virtual void UpdateRect() = 0;
    // Display parameters; the base ignores every type.
    virtual void SetParam(int nType, void* pValue) {
        (void)nType;
        (void)pValue;
    }
    virtual ~VideoRender() = default;
};
