#pragma once

#include <cstddef>
#include <cstdint>

// One input of the SVAC harness: SvacDecoder over the stand-in library, on
// an exact-size heap copy of the frame. Byte 0 picks the SVC mode (bits 0-1),
// whether the harness key is set (bit 2) and the configured size (bits 3-4);
// the rest is the frame. A result the decoder may not give aborts.
void RunSvacBitstreamHarness(const uint8_t* data, size_t size);

// The key the harness sets, for seeds encrypted with it.
inline constexpr char kSvacHarnessKey[] = "fuzz-harness-key";
