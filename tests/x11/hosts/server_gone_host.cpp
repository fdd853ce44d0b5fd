// A host whose X server goes away under it: it plays a recording into a
// window of its own through a loaded copy of the library, says "playing",
// waits for a line on standard input (the server is killed meanwhile), then
// unloads the library ("dlclose") or ends the process with the library still
// loaded ("exit"). Either must come back; it then says "done".
//
// server_gone_host LIBRARY RECORDING dlclose|exit playing|paused
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "qlplayer.h"

namespace {
int IgnoreError(Display*, XErrorEvent*) { return 0; }
// The host's own connection dies with the server: it is never used again.
int IgnoreIoError(Display*) { return 0; }
void KeepGoing(Display*, void*) {}

template <typename F>
F Entry(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const bool unload = std::strcmp(argv[3], "dlclose") == 0;
    const bool pause = std::strcmp(argv[4], "paused") == 0;

    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 3;
    XSetErrorHandler(&IgnoreError);
    XSetIOErrorHandler(&IgnoreIoError);
    XSetIOErrorExitHandler(d, &KeepGoing, nullptr);
    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 176, 144, 0, 0, 0);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    for (XEvent ev;;) {
        XNextEvent(d, &ev);
        if (ev.type == MapNotify)
            break;
    }

    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 4;
    }
    auto openFile = Entry<BOOL (*)(LONG, const char*)>(lib, "QL_PLAY_OpenFile");
    auto play = Entry<BOOL (*)(LONG, HWND)>(lib, "QL_PLAY_Play");
    auto pauseFn = Entry<BOOL (*)(LONG, DWORD)>(lib, "QL_PLAY_Pause");
    auto played = Entry<DWORD (*)(LONG)>(lib, "QL_PLAY_GetPlayedFrames");
    if (!openFile || !play || !pauseFn || !played)
        return 5;
    const HWND hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
    if (openFile(1, argv[2]) != 1 || play(1, hWnd) != 1)
        return 6;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (played(1) < 5) {
        if (std::chrono::steady_clock::now() > end)
            return 7;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pause && pauseFn(1, 1) != 1)
        return 8;
    std::cout << "playing" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    // A playing port meets the lost server on its next draw.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (unload) {
        dlclose(lib);
        std::cout << "done" << std::endl;
        return 0;
    }
    std::cout << "done" << std::endl;
    std::exit(0);
}
