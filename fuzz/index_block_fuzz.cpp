/*
 * Passes libFuzzer's bytes straight to RunIndexBlockHarness; a failed check ends the process.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/index_block_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunIndexBlockHarness(data, size);
    return 0;
}
