#pragma once

#include "qlplayer.h"

// Device contexts of windows: what a renderer draws through and hands its
// draw hook after a picture. A context names its window until it is
// released. A client context has its origin at the client area's top-left
// corner, a whole-window context at the window's outer top-left corner.

// Null for a null or unknown window.
HDC GetDC(HWND hWnd);
HDC GetWindowDC(HWND hWnd);
// 1 when hDC was a live context of hWnd (it is gone then), else 0.
int ReleaseDC(HWND hWnd, HDC hDC);
// The window of a live context, else null.
HWND WindowFromDC(HDC hDC);
// The window of a live context and whether it spans the whole window.
bool WindowDCInfo(HDC hDC, HWND* phWnd, bool* pWholeWindow);
// Contexts fetched and not yet released.
int LiveWindowDCs();
// Builds the process-wide table now: statics are torn down at unload in the
// reverse order of their building, and this one must outlast the stop of
// every port.
void WindowDcBuildTable();
