#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "support/sample_recording.h"
#include "support/svac_stream.h"

// The sample recording (moving scene and tone) in each container the test
// writers know, for qlmux and for tests that want a whole file.
enum class SampleContainer { kFd, kFc, kKqav, kEd, kF2, kPs, kAvi };

// "fd", "fc", "kqav", "ed", "f2", "ps" or "avi"; false for any other name.
bool ParseSampleContainer(std::string_view name, SampleContainer* out);

// The sample's video. H.264 goes in every container but F2, which carries
// MPEG-4 whatever is asked; MPEG-4 (codec 1) in KQAV and ED; SVAC in ED
// (codec 6: its id 5), whose frame header alone of these names the codec.
// FD and FC frames carry H.264 only: their headers have no codec field.
enum class SampleCodec { kH264, kMpeg4, kSvac };

// "h264", "mpeg4" or "svac"; false for any other name.
bool ParseSampleCodec(std::string_view name, SampleCodec* out);

struct SampleVideo {
    SampleVideo(SampleCodec c = SampleCodec::kH264, std::optional<SvacKey> key = {}, bool enhancement = true)
        : codec(c), svacKey(key), svacEnhancement(enhancement) {}
    SampleCodec codec = SampleCodec::kH264;
    std::optional<SvacKey> svacKey;  // SVAC: the payloads encrypted with it
    bool svacEnhancement = true;     // SVAC: a full-size layer over the half-size base
    // MPEG-4 with the params' bFrames: Xvid's own encoder (EncodeMpeg4's
    // xvidcore), its packed bitstream when asked.
    bool packed = false;
    // KQAV: frames whose first picture is a B-picture get type 0xFE, as
    // recorders mark them (else 0xFC like every other predicted frame).
    bool markBFrames = false;
};

// Whether the first picture (VOP) of an MPEG-4 unit is a B-picture.
bool Mpeg4StartsWithBPicture(const std::vector<uint8_t>& unit);

// WriteSampleContainer's bytes with the video and sound in them as written:
// video.units are the coded pictures, video.pictures what a player shows.
struct SampleMedia {
    std::vector<uint8_t> bytes;
    H264Stream video;
    std::vector<int16_t> pcm;  // the tone before G.711 (empty without sound)
};

SampleMedia MakeSampleMedia(SampleContainer container, const SampleRecordingParams& params,
                            const SampleVideo& video = {});

// The recording's pictures in the codec asked (MPEG-4 in F2 whatever is
// asked) and sound (G.711 with the recording's law; 16-bit PCM in AVI;
// A-law only in program streams) in the container. Throws
// std::invalid_argument for what the container cannot carry.
std::vector<uint8_t> WriteSampleContainer(SampleContainer container, const SampleRecordingParams& params,
                                          const SampleVideo& video = {});
