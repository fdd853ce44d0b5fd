#pragma once

// The library's process-wide objects that need building live beside their
// users, in files of several folders, and C++ orders the building of objects
// only within one file. So each of them names its step here
// ([[gnu::init_priority(step)]] on its definition): when the library is
// loaded the runtime builds them in this order, before anything else of the
// library, and when it is unloaded destroys them in reverse.
//
// The unload stopper (globals.cpp) takes no step: it is built after all of
// them and so destroyed before any of them, stopping whatever still runs
// (players, clocks and their timers, index, file-end and talk threads) while
// every lock and table such a thread may touch still exists. A new object of
// this kind takes a step here, never a place after the stopper.
enum BuildStep : int {
    kBuildPortAlloc = 101,  // g_csPortAlloc; steps up to 100 are the runtime's
    kBuildPortTable,        // g_portManager
    kBuildF264Load,         // g_csF264Load, then the MPEG-4 module's
    kBuildMpeg4Load,        // g_csMpeg4Load
    kBuildConvertLoad,      // g_csConvertLoad
    kBuildSvacInit,         // g_csSvacInit
    kBuildTimer,            // g_csTimer
    kBuildDDrawCreate,      // g_csDDrawCreate
    kBuildOutputOpen,       // g_csOutputOpen, then the display-device list
    kBuildDisplayDevices,   // g_displayDevices
};
