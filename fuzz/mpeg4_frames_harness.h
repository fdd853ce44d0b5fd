#pragma once

#include <cstddef>
#include <cstdint>

// One input of the MPEG-4 harness: XvidDecoder over libdllmpeg4.so (from
// the build's module folder), fed a run of frames. Byte 0 picks the
// configured size (bits 0-1) and the post-processing (bit 2); then frames,
// each a 16-bit little-endian length and its bytes, each decoded from an
// exact-size heap copy into an exact-size picture. A result the decoder may
// not give aborts.
void RunMpeg4FramesHarness(const uint8_t* data, size_t size);
