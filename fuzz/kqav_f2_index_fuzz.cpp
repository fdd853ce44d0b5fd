/*
 * Passes libFuzzer's bytes straight to RunKqavF2IndexHarness; a failed check ends the process.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/kqav_f2_index_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunKqavF2IndexHarness(data, size);
    return 0;
}
