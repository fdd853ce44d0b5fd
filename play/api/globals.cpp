#include "globals.h"

#include "build_step.h"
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

[[gnu::init_priority(kBuildPortAlloc)]] CritSec g_csPortAlloc;
int g_portInUse[QL_PORT_COUNT] = {};
[[gnu::init_priority(kBuildPortTable)]] PortManager g_portManager;

namespace {
// Built after every object of build_step.h, so destroyed before them:
// whatever still runs at unload (players, clocks and their timers, index
// threads, file-end threads, talk capture) is stopped while every lock and
// table it may touch still exists.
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
