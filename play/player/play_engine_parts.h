/*
 * Wait step, mask limit and decoder input shared by the sound and still code.
 */
#pragma once

#include <cstddef>

#include "frame_info.h"
#include "play_engine.h"
#include "port_roles.h"

// What the engine's files (play_engine*.cpp) share.

constexpr unsigned kWaitStepMs = 10;
// DataRoad disables a set whose payload is longer; PostProcessStill caps its mask count by it.
constexpr size_t kMaskBytes = sizeof(OverlayMaskSet::data);

inline DecodeInput FrameInput(const FrameInfo* f) { return {f->pData, static_cast<int>(f->nDataLen), f->nEncodeType}; }
