#pragma once

#include "headless_monitors.h"
#include "qlplayer.h"
#include "window_backend.h"

// The monitor services the renderers use, over the monitor list
// (HeadlessMonitors: the host's, the X display's or the default).

constexpr int SM_CXSCREEN = 0;  // width of the primary monitor
constexpr int SM_CYSCREEN = 1;  // height of the primary monitor

constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;  // on the virtual screen
    RECT rcWork;
    DWORD dwFlags;
};

// The monitor that shows most of the window (frame included); a window that
// lies on none (a minimized one) gets one by the flags, an unknown window too.
HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags);
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);
// 0 for an unknown index.
int GetSystemMetrics(int nIndex);
// cbSize must be sizeof(MONITORINFO).
BOOL GetMonitorInfoA(HMONITOR hMon, MONITORINFO* pInfo);
