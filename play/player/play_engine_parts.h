#pragma once

#include <cstddef>

#include "frame_info.h"
#include "play_engine.h"

// What the engine's files (play_engine*.cpp) share.

constexpr int kPort100 = 100;
constexpr unsigned kWaitStepMs = 10;
constexpr size_t kMaskBytes = sizeof(OverlayMaskSet::data);

inline DecodeInput FrameInput(const FrameInfo* f) {
    return {f->pData, static_cast<int>(f->nDataLen), static_cast<int>(f->nEncodeType)};
}
