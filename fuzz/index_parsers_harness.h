#pragma once

#include <cstddef>
#include <cstdint>

// One input of the index-parser harness: byte 0 is the head offset, the rest
// the bytes of a file. Every registered format's index parser builds its
// index over the file, walks from each key frame to the frames behind it and
// takes the file information; an entry outside the file aborts.
void RunIndexParsersHarness(const uint8_t* data, size_t size);
