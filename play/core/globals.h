#pragma once

#include <vector>

#include "core/port_manager.h"
#include "output/display_device.h"
#include "platform/crit_sec.h"

// The library's process-wide objects. They are all defined in globals.cpp,
// in the order they must be built; unloading destroys them in reverse.
extern CritSec g_csPortAlloc;          // port allocation
extern int g_portInUse[QL_PORT_COUNT]; // in-use flags, under g_csPortAlloc; entry 0 is never handed out
extern PortManager g_portManager;
extern CritSec g_csF264Load;           // H.264 module loading
extern CritSec g_csMpeg4Load;          // MPEG-4 module loading
extern CritSec g_csConvertLoad;        // conversion modules
extern CritSec g_csSvacInit;           // SVAC one-time initialisation
extern CritSec g_csTimer;              // shared by all clocks
extern CritSec g_csDDrawCreate;        // DirectDraw device creation
extern CritSec g_csOutputOpen;         // renderer and sound player creation
extern std::vector<DisplayDevice> g_displayDevices;
extern int g_bDevicesListed;
