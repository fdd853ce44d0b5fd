/*
 * Draws pictures with GDI alone, keeping only the RGB buffer between calls. DrawPicture converts
 * into that buffer, stretches it into a memory bitmap of the client area's size and copies the
 * result to the window in one step, so the window never shows a half-stretched picture.
 */
#include "gdi_render.h"

#include "gdi.h"
#include "picture_converters.h"
#include "window_api.h"

int GdiRender::Init(int port, HWND wnd, int, int, VideoDrawHook hook) {
    nPort = port;
    hWnd = wnd;
    pfnDrawHook = hook;
    return 0;
}

int GdiRender::DrawPicture(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight, const RECT*,
                           HookCall* pDue) {
    if (!pY || !pU || !pV || nWidth <= 0 || nHeight <= 0)
        return -1;
    if (!rgbBuffer.Resize(nWidth, nHeight))
        return -1;
    // Read from the last row upward: the buffer holds the picture bottom row first.
    yv12_to_rgb24_mmx(pY, nWidth, pU, pV, nWidth / 2, rgbBuffer.Row(0), nWidth, -nHeight, rgbBuffer.Stride());

    RECT rc{0, 0, 0, 0};
    GetClientRect(hWnd, &rc);
    const int cw = rc.right - rc.left, ch = rc.bottom - rc.top;
    HDC hdc = GetWindowDC(hWnd);
    if (!hdc)
        return -1;
    HDC mdc = CreateCompatibleDC(hdc);
    if (!mdc) {
        ReleaseDC(hWnd, hdc);
        return -1;
    }
    BITMAPINFO info{};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = nWidth;
    // A positive height declares the rows bottom-up, as the conversion above stored them.
    h.biHeight = nHeight;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(rgbBuffer.Bytes());
    // Made from the window's context: a new memory context holds a monochrome bitmap, and one
    // compatible with it would lose the colours.
    HBITMAP bmp = CreateCompatibleBitmap(hdc, cw, ch);
    if (!bmp) {
        DeleteDC(mdc);
        ReleaseDC(hWnd, hdc);
        return -1;
    }
    HGDIOBJ old = SelectObject(mdc, bmp);
    SetStretchBltMode(mdc, COLORONCOLOR);
    StretchDIBits(mdc, 0, 0, cw, ch, 0, 0, rgbBuffer.Width(), rgbBuffer.Height(), rgbBuffer.Data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
    StretchBlt(hdc, 0, 0, cw, ch, mdc, 0, 0, cw, ch, SRCCOPY);
    // The hook gets a context of the whole window, as the picture was drawn.
    *pDue = HookCall{pfnDrawHook, nPort, hWnd, true};
    // The bitmap must be out of the context before DeleteObject, which fails on a selected one.
    SelectObject(mdc, old);
    DeleteObject(bmp);
    DeleteDC(mdc);
    ReleaseDC(hWnd, hdc);
    return 0;
}
