/*
 * Passes libFuzzer's bytes straight to RunIndexParsersHarness; a failed check ends the process.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/index_parsers_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunIndexParsersHarness(data, size);
    return 0;
}
