#pragma once

#include "wave_out.h"

// The wave mapper's volume: it belongs to the system, so every port's sound
// (and any other sound of the process) changes with it. nVolume 0 to 0xFFFF.
bool SetSystemWaveVolume(DWORD nVolume);

// Sets the handle's volume to nVolume (at least 255) on its louder channel,
// keeping the balance: the other channel is scaled alike, a silent channel
// stays silent.
bool SetWaveVolume(HWAVEOUT* phWaveOut, DWORD nVolume);
