/*
 * Answers monitor and screen-size queries from the HeadlessMonitors list, where the handle of
 * index 0 stands for the primary monitor. The rectangles are read anew by each call, so a change
 * of the list shows at once.
 */
#include "monitor_api.h"

#include "window_api.h"

HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags) {
    RECT r;
    if (!GetWindowRect(hWnd, &r)) {
        // No such window: nothing to measure against.
        return dwFlags == MONITOR_DEFAULTTONULL ? nullptr : HeadlessMonitors::HandleOf(0);
    }
    return HeadlessMonitors::Instance().FromRect(r, dwFlags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) { return HeadlessMonitors::Instance().FromPoint(pt, dwFlags); }

int GetSystemMetrics(int nIndex) {
    RECT primary;
    if (!HeadlessMonitors::Instance().Rect(HeadlessMonitors::HandleOf(0), &primary))
        return 0;
    switch (nIndex) {
    case SM_CXSCREEN:
        return primary.right - primary.left;
    case SM_CYSCREEN:
        return primary.bottom - primary.top;
    default:
        return 0;
    }
}

BOOL GetMonitorInfoA(HMONITOR hMon, MONITORINFO* pInfo) {
    if (!pInfo || pInfo->cbSize != sizeof(MONITORINFO))
        return FALSE;
    RECT r;
    if (!HeadlessMonitors::Instance().Rect(hMon, &r))
        return FALSE;
    pInfo->rcMonitor = r;
    // No space is set aside for a task bar, so the work area is the entire monitor.
    pInfo->rcWork = r;
    pInfo->dwFlags = hMon == HeadlessMonitors::HandleOf(0) ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}
