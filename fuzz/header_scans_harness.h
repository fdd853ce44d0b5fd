#pragma once

#include <cstddef>
#include <cstdint>

// One input of the header-scan harness: the container detection over a
// file's head and the H.264 supplemental-unit skip over a frame, both on an
// exact-size heap copy of the input. Byte 0 picks the scan (bit 0) and the
// rest is the bytes; a result outside the bytes aborts.
void RunHeaderScansHarness(const uint8_t* data, size_t size);
