#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_read.h"

// The FD and FC header fields that the stream parsers, the index parsers and
// the motion-detection search all read, in one place. Offsets count from the
// first 00 of the start code; values are little-endian.
namespace fdfc {

constexpr size_t kIFrameHeader = 16;  // start code, variant, rate, width / 8, height / 8, time, length, sequence
constexpr size_t kPFrameHeader = 8;   // start code, length, sequence
constexpr size_t kAudioHeader = 8;    // start code, codec, rate code, 16-bit length
constexpr size_t kGridHeader = 16;    // start code, 8 unused bytes, 32-bit grid length

constexpr uint8_t kCodeMotionGrid = 0xF1;

// Video lengths are 24 bits; the byte behind them is the frame's sequence
// number (0 in streams that carry none).
inline uint32_t IFramePayload(const uint8_t* h) { return Le24(h + 12); }
inline uint32_t PFramePayload(const uint8_t* h) { return Le24(h + 4); }
inline uint32_t AudioPayload(const uint8_t* h) { return Le16(h + 6); }
inline uint32_t GridLength(const uint8_t* h) { return Le32(h + 12); }
// Bits 0-4 of byte 5; bits 5-7 are the still post-processing mode.
inline uint32_t FrameRate(const uint8_t* h) { return h[5] & 0x1Fu; }
inline uint32_t PostMode(const uint8_t* h) { return h[5] >> 5; }
inline uint32_t IFrameTime(const uint8_t* h) { return Le32(h + 8); }
// Motion cells of 16 x 16 pixels across the picture: the width is in 8s.
inline uint32_t CellsAcross(const uint8_t* h) { return h[6] >> 1u; }

inline bool HasPrefix(const uint8_t* h) { return h[0] == 0 && h[1] == 0 && h[2] == 1; }
inline bool IsCode(const uint8_t* h, uint8_t code) { return HasPrefix(h) && h[3] == code; }

}  // namespace fdfc
