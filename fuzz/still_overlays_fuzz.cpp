/*
 * libFuzzer entry that passes each input to the still-overlay harness unchanged.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/still_overlays_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunStillOverlaysHarness(data, size);
    return 0;
}
