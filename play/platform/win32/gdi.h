#pragma once

#include <cstdint>

#include "qlplayer.h"
#include "window_dc.h"

// The drawing services of the library's GDI renderer: memory device contexts
// with 32-bit bitmaps selected into them, device-independent bitmaps
// stretched into a context, and blits between contexts. A window's context
// (window_dc.h) draws into the window's pixels, clipped to its client area.
// Stretching always picks the nearest source pixel (the COLORONCOLOR mode);
// mirroring by negative sizes is not supported.

// Builds the process-wide table now: statics are torn down at unload in the
// reverse order of their building, and this one must outlast the stop of
// every port.
void GdiBuildTable();

using HBITMAP = struct QL_HBITMAP__*;
using HGDIOBJ = void*;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: the bottom row first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;

// A memory context compatible with hDC (null: the screen), holding a 1 x 1
// stock bitmap until another is selected. Null when hDC is no live context.
HDC CreateCompatibleDC(HDC hDC);
// Deletes a memory context; a bitmap selected into it stays, unselected.
BOOL DeleteDC(HDC hDC);
// A bitmap of w x h black pixels (1 x 1 when either is 0). Null for a
// negative or too large size or a hDC that is no live context.
HBITMAP CreateCompatibleBitmap(HDC hDC, int w, int h);
// Selects a bitmap into a memory context and returns the one it replaces;
// null when either is unknown or the bitmap is selected elsewhere.
HGDIOBJ SelectObject(HDC hDC, HGDIOBJ hObject);
// FALSE for a bitmap still selected into a context.
BOOL DeleteObject(HGDIOBJ hObject);
// The previous mode; 0 for an unknown context.
int SetStretchBltMode(HDC hDC, int nMode);

// Stretches the source rectangle of a 24- or 32-bit BI_RGB bitmap (rows
// padded to 4 bytes; for a bottom-up bitmap ySrc counts from its bottom row)
// onto the destination rectangle. The scan lines drawn, or 0 for bad
// arguments, a source rectangle outside the bitmap or an unknown context.
int StretchDIBits(HDC hDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight, const void* pBits, const BITMAPINFO* pInfo, UINT nUsage, DWORD nRop);
// From a memory context into any context. FALSE for bad arguments, a source
// rectangle outside the source bitmap or an unknown context.
BOOL StretchBlt(HDC hDest, int xDest, int yDest, int nDestWidth, int nDestHeight, HDC hSrc, int xSrc, int ySrc,
                int nSrcWidth, int nSrcHeight, DWORD nRop);

// Memory contexts and bitmaps alive.
int LiveGdiObjects();
