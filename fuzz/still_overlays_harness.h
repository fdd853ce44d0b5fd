#pragma once

#include <cstddef>
#include <cstdint>

// One input of the still-overlay harness: the routines a seek still goes
// through, with the sizes, post-processing mode, mask positions and fill
// rectangle taken from the bytes, as data frames give them unchecked.
// Byte 0: low two bits 3 pick a broadcast size (byte 1 chooses which), else
// bytes 1 and 2 give a small size of 1..48 each; byte 3 the mode. Then two
// mask sets (enable, count, x, y), the rectangle (x, y, width, height,
// colour, enable), and the bytes that fill the masks and the picture. The
// picture is an exact-size heap copy; a sample changed where the routines
// must leave it alone aborts.
void RunStillOverlaysHarness(const uint8_t* data, size_t size);
