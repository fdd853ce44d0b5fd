/*
 * libFuzzer's entry point, which hands each input to the shared harness.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/avi_index_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunAviIndexHarness(data, size);
    return 0;
}
