#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "support/fd_fc_stream_writer.h"
#include "support/written_unit.h"

// Writes KQAV frames, valid or damaged, for tests and tools. A KQAV file is
// its frames back to back, so the same bytes serve as file and stream.
//
// Frame: 24-byte header (magic "KQAV", type, data sub type, 2 unused bytes,
// sequence number, total length, packed time, 2 unused bytes, extension
// length, checksum = low 8 bits of the sum of bytes 0-22; little-endian),
// the extension blocks, the payload and an 8-byte trailer, all counted by the
// total length.

enum KqavFrameType : uint8_t {
    kKqavIFrame = 0xFD,
    kKqavPFrame = 0xFC,
    kKqavBFrame = 0xFE,
    kKqavAudio = 0xF0,
    kKqavData = 0xF1,
};

// Data frames: the sub type in header byte 5.
constexpr uint8_t kKqavTextSubType = 6;
constexpr uint8_t kKqavRectSubType = 5;

struct KqavVideoParams {
    uint32_t width = 704;  // a multiple of 8, at most 2040
    uint32_t height = 576;
    uint8_t scanMode = 0;  // picture block byte 1
    uint8_t codec = 2;     // 1 MPEG-4, 2 H.264, 8 H.264 of the second variant
    uint8_t frameRate = 25;
    bool codecBlockFirst = false;  // the two 4-byte blocks in the other order
};

struct KqavAudioParams {
    uint8_t codec = uint8_t(CodecNumber(Codec::kAlaw));  // the frame's audio codec (10 stands for mu-law)
    uint8_t channels = 1;
    uint8_t rateCode = 2;  // 8,000 Hz, 8 bits
};

class KqavWriter : public UnitWriter<KqavWriter> {
public:
    static constexpr size_t kHeaderSize = 24;
    static constexpr size_t kTrailerSize = 8;

    // The low 8 bits of the sum of header bytes 0 to 22.
    static uint8_t Checksum(const uint8_t* header);

    KqavWriter& IFrame(const KqavVideoParams& p, std::span<const uint8_t> payload, uint32_t seq, uint32_t time);
    // 0xFC, or 0xFE for a B-frame; no extension blocks.
    KqavWriter& PFrame(std::span<const uint8_t> payload, uint32_t seq, uint32_t time, bool bFrame = false);
    KqavWriter& Audio(const KqavAudioParams& p, std::span<const uint8_t> payload, uint32_t seq, uint32_t time);
    // Any type and sub type with the given extension bytes, as they are.
    KqavWriter& Frame(uint8_t type, uint8_t subType, std::span<const uint8_t> ext, std::span<const uint8_t> payload,
                      uint32_t seq, uint32_t time);
    // A data frame of sub type 6: "TEXT", 4 unused bytes, the 32-bit text
    // length (or `announced` when given), the text, then `tail` more bytes.
    KqavWriter& Text(std::string_view text, uint32_t seq, uint32_t time, int64_t announced = -1,
                     std::span<const uint8_t> tail = {});

    // Damage to the next frame: its checksum off by delta, its total length
    // field replaced, its extension length byte replaced (the blocks written
    // stay as given).
    KqavWriter& ChecksumOffNext(int delta = 1);
    KqavWriter& AnnounceNext(uint32_t totalLength);
    KqavWriter& ExtLenNext(uint8_t extLen);

private:
    int m_checksumDelta = 0;
    bool m_announce = false;
    uint32_t m_announced = 0;
    bool m_extLenSet = false;
    uint8_t m_extLen = 0;
};
