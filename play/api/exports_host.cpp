// The host's headless windows.
#include "headless_windows.h"
#include "qlplayer_host.h"

namespace {
// The window exports all go through this one instance, so a handle made by QLW_CreateWindow is
// known to the others.
HeadlessWindows& Windows() { return HeadlessWindows::Instance(); }
}  // namespace

extern "C" {

QL_API HWND QL_CALL QLW_CreateWindow(LONG nWidth, LONG nHeight, BOOL bFrame, BOOL bMinimized) {
    return Windows().Create(nWidth, nHeight, bFrame != 0, bMinimized != 0);
}

QL_API BOOL QL_CALL QLW_DestroyWindow(HWND hWnd) { return Windows().Destroy(hWnd) ? 1 : 0; }

QL_API BOOL QL_CALL QLW_SetWindowPos(HWND hWnd, LONG x, LONG y) { return Windows().SetPosition(hWnd, x, y) ? 1 : 0; }

QL_API BOOL QL_CALL QLW_SetClientSize(HWND hWnd, LONG nWidth, LONG nHeight) {
    return Windows().SetClientSize(hWnd, nWidth, nHeight) ? 1 : 0;
}

QL_API BOOL QL_CALL QLW_SetMinimized(HWND hWnd, BOOL bMinimized) {
    return Windows().SetMinimized(hWnd, bMinimized != 0) ? 1 : 0;
}

QL_API BOOL QL_CALL QLW_FillWindow(HWND hWnd, DWORD nColor) { return Windows().Fill(hWnd, nColor) ? 1 : 0; }

QL_API BOOL QL_CALL QLW_ReadPixels(HWND hWnd, uint32_t* pDst, DWORD nDstSize, LONG* pWidth, LONG* pHeight) {
    int w = -1, h = -1;  // stay negative when hWnd is no headless window
    bool copied = Windows().ReadPixels(hWnd, pDst, nDstSize, &w, &h);
    // The size is handed out even when the pixels were not copied, so the two results are
    // separate: the return value speaks for the pixels only. Either size pointer may be null.
    if (w >= 0) {
        if (pWidth)
            *pWidth = w;
        if (pHeight)
            *pHeight = h;
    }
    return copied ? 1 : 0;
}

QL_API BOOL QL_CALL QLW_WaitMessage(HWND hWnd, DWORD nTimeoutMs, UINT* pMsg, uintptr_t* pWParam, intptr_t* pLParam) {
    HeadlessWindows::Message m;
    // On failure the caller's variables stay untouched. On success the message has been taken even
    // if some pointers are null; those parts of it are simply dropped.
    if (!Windows().TakeMessage(hWnd, &m, nTimeoutMs))
        return 0;
    if (pMsg)
        *pMsg = m.nMsg;
    if (pWParam)
        *pWParam = m.wParam;
    if (pLParam)
        *pLParam = m.lParam;
    return 1;
}

QL_API BOOL QL_CALL QLW_TakeMessage(HWND hWnd, UINT* pMsg, uintptr_t* pWParam, intptr_t* pLParam) {
    // A timeout of 0 makes this the polling form of QLW_WaitMessage, with the same rules for null
    // pointers and for failure.
    return QLW_WaitMessage(hWnd, 0, pMsg, pWParam, pLParam);
}

}  // extern "C"
