#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xvid_decoder.h"

// One input of the MPEG-4 harness: XvidDecoder over libdllmpeg4.so (from
// the build's module folder), fed a run of frames. Byte 0 picks the
// configured size (bits 0-1) and the post-processing (bit 2); then frames,
// each a 16-bit little-endian length and its bytes, each decoded from an
// exact-size heap copy into an exact-size picture. A result the decoder may
// not give aborts.

// The decoders of a run, one per configured size, kept from one input to
// the next: making one costs more than most inputs.
struct Mpeg4FramesDecoders {
    XvidDecoder bySize[4];
    // The pictures they decode into, exact-size, cleared once.
    std::vector<BYTE> pictures[4];
};

// Through the decoders of a run; the module path is set for good.
void RunMpeg4FramesHarness(Mpeg4FramesDecoders& decoders, const uint8_t* data, size_t size);
// Through decoders of its own, leaving the module path as it was.
void RunMpeg4FramesHarness(const uint8_t* data, size_t size);
