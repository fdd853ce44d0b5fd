#pragma once

#include <cstddef>
#include <cstdint>

// One input of the KQAV and F2 index harness: byte 0 is the head offset, the
// rest the bytes of a file. Both index parsers build their index over the
// file, walk from each key frame to the frames behind it and take the file
// information; an entry outside the file or a walk that goes backwards
// aborts.
void RunKqavF2IndexHarness(const uint8_t* data, size_t size);
