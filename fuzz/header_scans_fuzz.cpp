/*
 * Passes libFuzzer's bytes straight to RunHeaderScansHarness; a failed check ends the process.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/header_scans_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunHeaderScansHarness(data, size);
    return 0;
}
