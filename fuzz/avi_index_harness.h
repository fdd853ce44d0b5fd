#pragma once

#include <cstddef>
#include <cstdint>

// One input of the AVI index harness: the bytes are an AVI file, written to
// a file of the process's own. The index is built from it, and from every
// key frame the walk goes to the frames up to the next key frame. An index
// that is not in file order, a position outside the file or a walk that
// does not move forward aborts.
void RunAviIndexHarness(const uint8_t* data, size_t size);
