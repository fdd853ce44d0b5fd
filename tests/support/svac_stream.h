#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/media_factory.h"

// Frames of the project's own SVAC test bitstream (the only one the SVAC
// stand-in decodes): raw 4:2:0 layers, optionally AES-128-CTR encrypted,
// optionally with an extension time record.
struct SvacTime {
    bool present = true;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

using SvacKey = std::array<uint8_t, 16>;

struct SvacFrameSpec {
    const SourcePicture* base = nullptr;         // w x h
    const SourcePicture* enhancement = nullptr;  // 2w x 2h, or none
    std::optional<SvacKey> key;                  // encrypted with it when set
    std::optional<SvacTime> time;
    uint8_t counterSeed = 0;  // varies the initial counter block
};

std::vector<uint8_t> MakeSvacFrame(const SvacFrameSpec& spec);

// A key from its text: the first 16 bytes, zero-filled.
SvacKey SvacKeyFromText(const char* text);

// A moving SVAC stream of the test scene, width x height being the full
// (enhancement) size: frame i carries picture i of the scene at half size as
// its base layer and, when `enhancement`, picture i at full size as its
// enhancement layer; every gop-th frame is marked key (each frame stands on
// its own). pictures[i] is what a decoder shows in SVC mode 0: the
// enhancement picture, or the base doubled when there is none. Width and
// height must be multiples of 4.
H264Stream MakeSvacStream(int width, int height, int frames, int gop, const std::optional<SvacKey>& key,
                          bool enhancement = true);
