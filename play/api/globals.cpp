#include "globals.h"

#include "headless_windows.h"
#include "wave_out_system.h"
#include "x11_windows.h"

// Definition order is construction order within this file; nothing else in
// the library has a global with dynamic initialisation.
CritSec g_csPortAlloc;
int g_portInUse[QL_PORT_COUNT] = {};
PortManager g_portManager;
CritSec g_csF264Load;
CritSec g_csMpeg4Load;
CritSec g_csConvertLoad;
CritSec g_csSvacInit;
CritSec g_csTimer;
CritSec g_csDDrawCreate;
CritSec g_csOutputOpen;
std::vector<DisplayDevice> g_displayDevices;
int g_bDevicesListed = 0;

namespace {
// Built last, so destroyed first: whatever still runs at unload (players,
// index threads, file-end threads, talk capture) is stopped while every lock
// and list it may touch still exists.
struct UnloadStopper {
    // The host's windows (headless and X, with the X connection) and the
    // sound devices are built first, so they outlive the stop: threads being
    // stopped may still draw into and post to the windows, and closing
    // outputs closes their devices. The X connection closes after them.
    UnloadStopper() {
        HeadlessWindows::Instance();
        X11Windows::Instance();
        WaveOutSystem::Instance();
    }
    ~UnloadStopper() { g_portManager.StopAllForUnload(); }
} g_unloadStopper;
}  // namespace
