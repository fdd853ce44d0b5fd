#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/written_unit.h"

// Builds AVI files of the fixed layout recorders write: every header within
// the first 2,048 bytes (RIFF, hdrl with avih and one strl per stream, JUNK
// up to 2,036), the 'movi' LIST at 2,036 (its size at 2,040, the tag at
// 2,044), the chunks from 2,048 on without padding (H.264 in '00dc', 16-bit
// mono PCM in '01wb'), and 'idx1' behind them with offsets counted from the
// 'movi' tag.
struct AviParams {
    int width = 352;
    int height = 288;
    int32_t scale = 1;  // frame rate = rate / scale
    int32_t rate = 25;
    bool audio = true;
    int sampleRate = 8000;
};

// Damage applied when the file is built.
struct AviDamage {
    std::optional<uint32_t> movieSize;  // the u32 at 2,040
    std::optional<uint32_t> indexSize;  // the 'idx1' size
    bool noVideoHeaderTag = false;      // the stream header's "vids" spelt otherwise
    std::optional<size_t> strayVidsAt;  // a "vids" tag written at this offset below 2,048
};

class AviFileBuilder {
public:
    static constexpr size_t kHeadSize = 2048;
    static constexpr size_t kMovieTag = 2044;

    explicit AviFileBuilder(AviParams p = {}) : m_params(p) {}

    // sizeField replaces the chunk's 32-bit size (the payload written stays).
    AviFileBuilder& Video(std::span<const uint8_t> unit, bool key, std::optional<uint32_t> sizeField = {});
    AviFileBuilder& Audio(std::span<const uint8_t> pcm16);
    // Bytes between chunks (not indexed).
    AviFileBuilder& Raw(std::span<const uint8_t> bytes);

    std::vector<uint8_t> Build(const AviDamage& damage = {}) const;
    // Where Build put each chunk (offset of its tag, payload behind the
    // 8-byte chunk header).
    const std::vector<WrittenUnit>& Units() const { return m_units; }

private:
    struct Chunk {
        char tag[4];
        std::vector<uint8_t> data;
        uint32_t sizeField;
        uint32_t flags;
        bool indexed;
    };
    AviParams m_params;
    std::vector<Chunk> m_chunks;
    std::vector<WrittenUnit> m_units;
    size_t m_moviBytes = 0;
};
