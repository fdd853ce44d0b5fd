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
    uint8_t counterSeed = 0;                     // varies the initial counter block
};

std::vector<uint8_t> MakeSvacFrame(const SvacFrameSpec& spec);

// A key from its text: the first 16 bytes, zero-filled.
SvacKey SvacKeyFromText(const char* text);
