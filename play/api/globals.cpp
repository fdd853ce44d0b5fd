#include "globals.h"

#include "decoder_module.h"
#include "direct_draw_system.h"
#include "f264_decoder.h"
#include "gdi.h"
#include "headless_monitors.h"
#include "headless_windows.h"
#include "mm_timer.h"
#include "module_loader.h"
#include "wave_out_system.h"
#include "window_dc.h"
#include "x11_windows.h"
#include "xvid_decoder.h"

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
// clocks and their timers, index threads, file-end threads, talk capture) is
// stopped while every lock and table it may touch still exists.
struct UnloadStopper {
    // Every object that the library builds on first use is built here, before
    // the stopper itself, so that it outlives the stop: the threads being
    // stopped still set and kill timers, draw through DirectDraw, GDI and
    // window contexts into the host's windows (headless and X, with the X
    // connection, which closes after them), post to those windows, load
    // modules and close sound devices. A new such object belongs here too.
    UnloadStopper() {
        MmTimerBuildTable();
        HeadlessWindows::Instance();
        X11Windows::Instance();
        HeadlessMonitors::Instance();
        WindowDcBuildTable();
        GdiBuildTable();
        DirectDrawSystem::Instance();
        WaveOutSystem::Instance();
        ModuleLoader::BuildTable();
        DecoderModule::BuildTable();
        F264Decoder::Module();
        XvidDecoder::Module();
    }
    ~UnloadStopper() {
        // The loader is held by this thread from here on: the threads about
        // to be stopped must not wait for it.
        ModuleLoader::BeginUnload();
        g_portManager.StopAllForUnload();
        MmTimerEndAll();
    }
} g_unloadStopper;
}  // namespace
