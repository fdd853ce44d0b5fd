#pragma once

#include <cstdint>
#include <vector>

#include "crit_sec.h"

// One DirectDraw device and the monitor it drives.
struct DisplayDevice {
    uint8_t guid[16] = {};
    void* hMonitor = nullptr;
};

// The output's process-wide objects; defined with the library's other ones
// (globals.cpp), in the order they must be built.
extern CritSec g_csDDrawCreate;  // DirectDraw device creation
extern CritSec g_csOutputOpen;   // renderer and sound player creation
extern std::vector<DisplayDevice> g_displayDevices;
extern int g_bDevicesListed;
