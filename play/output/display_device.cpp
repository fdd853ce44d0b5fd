/*
 * Builds the output's locks and device list in a fixed order, before ordinary globals.
 */
#include "display_device.h"

#include "build_step.h"

[[gnu::init_priority(kBuildDDrawCreate)]] CritSec g_csDDrawCreate;
[[gnu::init_priority(kBuildOutputOpen)]] CritSec g_csOutputOpen;
[[gnu::init_priority(kBuildDisplayDevices)]] std::vector<DisplayDevice> g_displayDevices;
int g_bDevicesListed = 0;
