#include <cstddef>
#include <cstdint>

#include "fuzz/mpeg4_frames_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunMpeg4FramesHarness(data, size);
    return 0;
}
