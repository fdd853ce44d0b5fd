/* A host that uses X11's protocol headers beside the library's, whose
 * <X11/Xmd.h> has a one-byte BOOL and BYTE of its own. Built twice: with the
 * X11 headers first, and with QL_NO_WIN32_TYPES and the library's headers
 * first. Exit status 0 when every call answers. */
/* The order of these includes is what this host checks. */
/* clang-format off */
#ifdef QL_NO_WIN32_TYPES
#include <qlplayer.h>
#include <qlplayer_host.h>
#include <X11/Xproto.h>
#else
#include <X11/Xproto.h>
#include <X11/Xmd.h>
#include <qlplayer.h>
#include <qlplayer_host.h>
#endif
/* clang-format on */
#include <stdio.h>

/* X's types stay X's. */
_Static_assert(sizeof(BOOL) == 1, "BOOL is X11's");
_Static_assert(sizeof(xConnSetupPrefix) == sz_xConnSetupPrefix, "X11's records keep their layout");

int main(void) {
    QL_BOOL quality = -1;
    if (!QL_PLAY_SetPicQuality(0, 1) || !QL_PLAY_GetPictureQuality(0, &quality) || quality != 1) {
        fprintf(stderr, "picture quality not kept\n");
        return 1;
    }
    QL_HWND window = QLW_CreateWindow(16, 16, 0, 0);
    QL_RECT monitor = {0, 0, 1920, 1080};
    QL_BOOL ok = window != NULL && QLW_DestroyWindow(window) && QLW_SetMonitors(&monitor, 1);
    printf("X11 host: %s\n", ok ? "built and ran" : "a call failed");
    return ok ? 0 : 1;
}
