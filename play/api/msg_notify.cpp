/*
 * Posts from a copy of the target, so its mutex is free during PostMessageA.
 */
#include "msg_notify.h"

#include "window_api.h"

BOOL MsgNotify::Post(WPARAM wParam, LPARAM lParam) const {
    Target t = Get();
    if (!t.bEnable)
        return FALSE;
    return PostMessageA(t.hWnd, t.nMsg, wParam, lParam);
}
