#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/fd_fc_stream_writer.h"
#include "support/written_unit.h"

// Writes ED frame streams, valid or damaged, for tests and tools.
//
// Frame: start code 00 00 01 ED (I), EC (P) or EA (audio); byte 4 video codec
// id; byte 5 unused; byte 6 bits 0-4 frame rate; byte 7 sequence number;
// bytes 8-11 width and height (16 bits each), or for audio codec, channels,
// sample-rate code and bits flag; bytes 12-15 packed time; 16-17 unused;
// byte 18 the number of extension blocks; 19 unused; the blocks; the 32-bit
// payload length; the payload (little-endian).

// One extension block: 16-bit type, two length bytes, body. Its length, head
// included, is (byte 2 + 4) | (byte 3 << 8).
struct EdExtBlock {
    uint16_t type = 0;
    uint8_t len2 = 0;
    uint8_t len3 = 0;
    std::vector<uint8_t> body;  // as many bytes as the length says, less 4

    static size_t LengthOf(uint8_t len2, uint8_t len3) { return size_t((len2 + 4) | (len3 << 8)); }
    // A block around body, with the length bytes that announce it (throws
    // for a length the rule cannot express).
    static EdExtBlock Around(uint16_t type, std::vector<uint8_t> body);
    // A block with the given length bytes and as many body bytes as they
    // announce.
    static EdExtBlock WithLengthBytes(uint16_t type, uint8_t len2, uint8_t len3);
};

struct EdVideoParams {
    uint8_t codecId = 2;  // 1 MPEG-4, 2 H.264, 3 not decoded, 4 and 5 SVAC
    uint8_t frameRate = 25;
    uint16_t width = 704;
    uint16_t height = 576;
    uint32_t time = PackTime(2024, 5, 17, 12, 30, 15);
};

struct EdAudioParams {
    Codec codec = Codec::kAlaw;
    uint8_t channels = 1;
    uint8_t rateCode = 2;
    bool sixteenBits = false;
    uint32_t time = PackTime(2024, 5, 17, 12, 30, 15);
};

class EdWriter : public UnitWriter<EdWriter> {
public:
    EdWriter& IFrame(const EdVideoParams& p, std::span<const uint8_t> payload, uint8_t seq,
                     std::span<const EdExtBlock> blocks = {});
    EdWriter& PFrame(const EdVideoParams& p, std::span<const uint8_t> payload, uint8_t seq,
                     std::span<const EdExtBlock> blocks = {});
    EdWriter& Audio(const EdAudioParams& p, std::span<const uint8_t> payload, uint8_t seq = 0);

    // Damage to the next frame: its payload length field replaced, or its
    // block count replaced (the blocks written stay as given).
    EdWriter& AnnounceNext(uint32_t payloadLength);
    EdWriter& BlockCountNext(uint8_t count);

private:
    EdWriter& Frame(uint8_t code, const uint8_t fields[8], uint32_t time, std::span<const EdExtBlock> blocks,
                    std::span<const uint8_t> payload, uint8_t seq, WrittenUnit::Kind kind);

    std::optional<uint32_t> m_announced;
    std::optional<uint8_t> m_blockCount;
};
