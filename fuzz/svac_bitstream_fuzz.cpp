/*
 * libFuzzer entry for one SVAC decode; a broken rule aborts.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/svac_bitstream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunSvacBitstreamHarness(data, size);
    return 0;
}
