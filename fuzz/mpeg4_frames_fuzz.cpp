#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/mpeg4_frames_harness.h"

namespace {
Mpeg4FramesDecoders* g_decoders = nullptr;

// At exit, before the decoder module's own objects go.
void CloseDecoders() {
    for (XvidDecoder& d : g_decoders->bySize)
        d.Close();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_decoders)
        g_decoders = new Mpeg4FramesDecoders;
    RunMpeg4FramesHarness(*g_decoders, data, size);
    // Registered once the module's objects exist, so it runs before they go.
    static const bool closing = std::atexit(CloseDecoders) == 0;
    (void)closing;
    return 0;
}
