#pragma once

#include <cstddef>
#include <cstdint>

// One input of the parameter-set harness: the 3GP writer's sequence
// parameter set reader over the bytes as a byte stream and as a single
// unit, on an exact-size heap copy. A size outside what a stream can carry
// aborts.
void RunDecspsHarness(const uint8_t* data, size_t size);
