// Library-wide queries.
#include "export_checks.h"

using namespace exports;

extern "C" {

QL_API DWORD QL_CALL QL_PLAY_GetCaps(void) { return g_portManager.GetCaps(); }

QL_API DWORD QL_CALL QL_PLAY_GetSdkVersion(void) { return g_portManager.GetSdkVersion(); }

// A port outside the table yields 0, the same value that a port holds before any error is
// recorded.
QL_API DWORD QL_CALL QL_PLAY_GetLastError(LONG nPort) { return static_cast<DWORD>(g_portManager.GetLastError(nPort)); }

QL_API DWORD QL_CALL QL_PLAY_GetFileHeadLength(void) { return g_portManager.GetFileHeadLength(); }

}  // extern "C"

extern "C" {

QL_API BOOL QL_CALL QL_PLAY_SetPicQuality(LONG nPort, BOOL bHighQuality) {
    if (!InRange(nPort))
        return 0;
    // Stored as given, not reduced to 0 or 1: a host that passes 5 reads 5 back. The value
    // replaces the one that the manager took from the ini file.
    g_portManager.port[nPort].picQuality = bHighQuality;
    return 1;
}

QL_API BOOL QL_CALL QL_PLAY_GetPictureQuality(LONG nPort, BOOL* pbHighQuality) {
    // Both checks come before the write, so a refused call leaves the host's variable untouched.
    if (!InRange(nPort) || !pbHighQuality)
        return 0;
    *pbHighQuality = g_portManager.port[nPort].picQuality;
    return 1;
}

}  // extern "C"
