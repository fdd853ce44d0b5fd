#pragma once

#include <cstddef>
#include <cstdint>

// One input of the index-parser harness: byte 0 picks the FD (bit 0 clear)
// or FC parser, bytes 1-8 a motion rectangle's corners (four signed 16-bit
// values), and the rest is a file. The file is indexed, looked at head and
// tail, walked from each key frame and searched for motion; an index out of
// order or outside the data, a walk that goes backwards, or a search that
// names no key frame aborts.
void RunIndexParsersHarness(const uint8_t* data, size_t size);
