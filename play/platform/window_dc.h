#pragma once

#include "qlplayer.h"

// Device contexts of windows' client areas: what a renderer hands its draw
// hook after a picture. A context names its window until it is released.

// Null for a null or unknown window.
HDC GetDC(HWND hWnd);
// 1 when hDC was a live context of hWnd (it is gone then), else 0.
int ReleaseDC(HWND hWnd, HDC hDC);
// The window of a live context, else null.
HWND WindowFromDC(HDC hDC);
// Contexts fetched and not yet released.
int LiveWindowDCs();
