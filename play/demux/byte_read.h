#pragma once

#include <cstdint>

// Readers of the little-endian fields the containers carry, and the checks
// several parts of the library make on the same headers.

inline uint32_t Le16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
inline uint32_t Le24(const uint8_t* p) { return Le16(p) | uint32_t(p[2]) << 16; }
inline uint32_t Le32(const uint8_t* p) { return Le24(p) | uint32_t(p[3]) << 24; }

// A four-character code as the 32-bit window of a byte scan holds it.
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

constexpr bool InRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
