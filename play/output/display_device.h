#pragma once

#include <cstdint>
#include <vector>

#include "crit_sec.h"

// One DirectDraw device and the monitor it drives.
struct DisplayDevice {
    uint8_t guid[16] = {};
    void* hMonitor = nullptr;
};

// The output's process-wide objects; built in the order of build_step.h.
extern CritSec g_csDDrawCreate;  // DirectDraw device creation
extern CritSec g_csOutputOpen;   // renderer and sound player creation
extern std::vector<DisplayDevice> g_displayDevices;
extern int g_bDevicesListed;
