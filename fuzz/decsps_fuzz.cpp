/*
 * Passes libFuzzer's bytes straight to RunDecspsHarness; a failed check ends the process.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/decsps_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunDecspsHarness(data, size);
    return 0;
}
