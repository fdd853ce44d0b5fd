#pragma once

#include <cstddef>
#include <cstdint>

// One input of the index-block harness: bytes 0-7 are two query values
// (little-endian), byte 8 the query type, and the rest a key-frame index
// block as a host imports it. An accepted block is queried by frame, by time
// and by position, its motion range is computed, and it is written out
// again and read back; an answer outside the index or a block that does not
// come back the same aborts.
void RunIndexBlockHarness(const uint8_t* data, size_t size);
