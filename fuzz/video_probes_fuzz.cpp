/*
 * libFuzzer entry; returns 0 even when the harness ignores empty input.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/video_probes_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunVideoProbesHarness(data, size);
    return 0;
}
