/* A host built against the installed library: opens a port's stream, asks the
   version. Exit status 0 when every call answers. */
#include <qlplayer.h>
#include <stdio.h>

int main(void) {
    DWORD version = QL_PLAY_GetSdkVersion();
    if (version == 0) {
        fprintf(stderr, "no version\n");
        return 1;
    }
    const LONG port = 0;
    int ok = QL_PLAY_OpenStream(port, NULL, 0, 1024 * 1024);
    QL_PLAY_CloseStream(port);
    printf("version %08lx, stream %s\n", (unsigned long)version, ok ? "opened" : "refused");
    return ok ? 0 : 1;
}
