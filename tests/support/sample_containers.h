#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/sample_recording.h"

// The sample recording (moving scene and tone) in each container the test
// writers know, for qlmux and for tests that want a whole file.
enum class SampleContainer { kFd, kFc, kKqav, kEd, kF2, kPs, kAvi };

// "fd", "fc", "kqav", "ed", "f2", "ps" or "avi"; false for any other name.
bool ParseSampleContainer(std::string_view name, SampleContainer* out);

// The recording's pictures (H.264; MPEG-4 for F2, which carries nothing
// else) and sound (G.711 with the recording's law; 16-bit PCM in AVI; A-law
// only in program streams) in the container. Throws std::invalid_argument
// for what the container cannot carry.
std::vector<uint8_t> WriteSampleContainer(SampleContainer container, const SampleRecordingParams& params);
