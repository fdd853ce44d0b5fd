/*
 * Passes libFuzzer's bytes straight to RunDemuxerHarness; a failed check ends the process.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/demuxer_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunDemuxerHarness(data, size);
    return 0;
}
