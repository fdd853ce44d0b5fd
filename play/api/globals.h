#pragma once

#include <vector>

#include "conversion.h"
#include "crit_sec.h"
#include "decoder_module.h"
#include "display_device.h"
#include "play_clock.h"
#include "port_manager.h"

// The exports' process-wide objects, built in the order of build_step.h
// with the library's other ones; unloading destroys them in reverse.
extern CritSec g_csPortAlloc;           // port allocation
extern int g_portInUse[QL_PORT_COUNT];  // in-use flags, under g_csPortAlloc; entry 0 is never handed out
extern PortManager g_portManager;
// Declared and defined beside their users: g_csF264Load, g_csMpeg4Load and
// g_csSvacInit (decoder_module.h), g_csConvertLoad (conversion.h), g_csTimer
// (play_clock.h), g_csDDrawCreate, g_csOutputOpen, g_displayDevices and
// g_bDevicesListed (display_device.h).
