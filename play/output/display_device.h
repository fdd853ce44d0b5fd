#pragma once

#include <cstdint>

// One DirectDraw device and the monitor it drives.
struct DisplayDevice {
    uint8_t guid[16] = {};
    void* hMonitor = nullptr;
};
