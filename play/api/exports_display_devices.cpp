// The display-device exports: the draw-hook switch, and a group that only
// answers fixed values (the renderers choose their device themselves).
#include "export_checks.h"

using namespace exports;

extern "C" {

// Every display opened afterwards installs the draw hook, also without a
// draw callback.
QL_API BOOL QL_CALL QL_PLAY_InitDDrawDevice(void) {
    g_portManager.bDrawHook = 1;
    return 1;
}

QL_API void QL_CALL QL_PLAY_ReleaseDDrawDevice(void) { g_portManager.bDrawHook = 0; }

QL_API DWORD QL_CALL QL_PLAY_GetDDrawDeviceTotalNums(void) { return 0; }

QL_API BOOL QL_CALL QL_PLAY_InitDDraw(HWND /*hWnd*/) { return 1; }

QL_API BOOL QL_CALL QL_PLAY_RealeseDDraw(void) { return 1; }

QL_API BOOL QL_CALL QL_PLAY_SetDDrawDevice(LONG /*nPort*/, DWORD /*nDeviceNum*/) { return 0; }

QL_API BOOL QL_CALL QL_PLAY_GetDDrawDeviceInfo(DWORD, char*, DWORD, char*, DWORD, void*) { return 1; }

QL_API DWORD QL_CALL QL_PLAY_GetCapsEx(DWORD /*nDDrawDeviceNum*/) { return 0; }

QL_API BOOL QL_CALL QL_PLAY_SetDDrawDeviceEx(LONG, DWORD, DWORD) { return 0; }

}  // extern "C"
