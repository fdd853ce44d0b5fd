/*
 * Builds ED frames and the extension blocks inside them. Around and WithLengthBytes make the
 * blocks; IFrame, PFrame and Audio each lay out eight header bytes and pass them to Frame, which
 * appends the whole frame and records where it lies. AnnounceNext and BlockCountNext falsify one
 * header field of the frame that follows, so they are called before it.
 */
#include "support/ed_writer.h"

#include <algorithm>
#include <stdexcept>

// Picks the length bytes that LengthOf turns back into the body size plus 4. A body of 252 bytes
// makes 256, written as 252 and 1: (252 + 4) | 256 is 256. A body of 508 makes 512, which is
// refused: 252 and 2 would read as 256 | 512, or 768.
EdExtBlock EdExtBlock::Around(uint16_t type, std::vector<uint8_t> body) {
    const size_t len = body.size() + 4;
    EdExtBlock b;
    b.type = type;
    if ((len & 0xFF) >= 4) {
        b.len2 = uint8_t((len & 0xFF) - 4);
        b.len3 = uint8_t(len >> 8);
    } else {
        // Low byte 0-3: byte 2 + 4 carries into bit 8, which byte 3 must hold.
        b.len2 = uint8_t(252 + (len & 0xFF));
        b.len3 = uint8_t(len >> 8);
    }
    if (len > 0xFFFF || LengthOf(b.len2, b.len3) != len)
        throw std::invalid_argument("ED block length the length bytes cannot express");
    b.body = std::move(body);
    return b;
}

EdExtBlock EdExtBlock::WithLengthBytes(uint16_t type, uint8_t len2, uint8_t len3) {
    EdExtBlock b;
    b.type = type;
    b.len2 = len2;
    b.len3 = len3;
    // LengthOf is at least 4, so the subtraction cannot wrap; length bytes 0 and 0 give an empty
    // body. The type seeds the filler.
    b.body = FillerPayload(LengthOf(len2, len3) - 4, type);
    return b;
}

EdWriter& EdWriter::Frame(uint8_t code, const uint8_t fields[8], uint32_t time, std::span<const EdExtBlock> blocks,
                          std::span<const uint8_t> payload, uint8_t seq, WrittenUnit::Kind kind) {
    if (blocks.size() > 255)
        throw std::invalid_argument("at most 255 ED blocks");
    const size_t start = m_bytes.size();
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, code});
    m_bytes.insert(m_bytes.end(), fields, fields + 4);  // codec id, unused, rate, (sequence below)
    // Overwrites the fourth field byte, which callers leave 0, so that the sequence number lands
    // in header byte 7.
    m_bytes[start + 7] = seq;
    m_bytes.insert(m_bytes.end(), fields + 4, fields + 8);
    PutLe(m_bytes, time, 4);
    PutLe(m_bytes, 0, 2);
    m_bytes.push_back(m_blockCount.value_or(uint8_t(blocks.size())));
    m_bytes.push_back(0);
    for (const EdExtBlock& b : blocks) {
        PutLe(m_bytes, b.type, 2);
        m_bytes.push_back(b.len2);
        m_bytes.push_back(b.len3);
        m_bytes.insert(m_bytes.end(), b.body.begin(), b.body.end());
    }
    PutLe(m_bytes, m_announced.value_or(uint32_t(payload.size())), 4);
    const size_t payloadAt = m_bytes.size();
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    // Records the sizes really written, even when the header announces others.
    m_units.push_back({kind, start, m_bytes.size() - start, payloadAt, payload.size(), seq});
    // Both overrides last for one frame. A frame refused for too many blocks throws before this
    // point and leaves them pending.
    m_announced.reset();
    m_blockCount.reset();
    return *this;
}

EdWriter& EdWriter::IFrame(const EdVideoParams& p, std::span<const uint8_t> payload, uint8_t seq,
                           std::span<const EdExtBlock> blocks) {
    // The first four entries become header bytes 4-7 and the last four bytes 8-11. A width of 704
    // (0x02C0) is written as C0 02.
    const uint8_t f[8] = {p.codecId,
                          0,
                          uint8_t(p.frameRate & 0x1F),
                          0,
                          uint8_t(p.width),
                          uint8_t(p.width >> 8),
                          uint8_t(p.height),
                          uint8_t(p.height >> 8)};
    return Frame(0xED, f, p.time, blocks, payload, seq, WrittenUnit::kKeyFrame);
}

EdWriter& EdWriter::PFrame(const EdVideoParams& p, std::span<const uint8_t> payload, uint8_t seq,
                           std::span<const EdExtBlock> blocks) {
    const uint8_t f[8] = {p.codecId,
                          0,
                          uint8_t(p.frameRate & 0x1F),
                          0,
                          uint8_t(p.width),
                          uint8_t(p.width >> 8),
                          uint8_t(p.height),
                          uint8_t(p.height >> 8)};
    return Frame(0xEC, f, p.time, blocks, payload, seq, WrittenUnit::kFrame);
}

EdWriter& EdWriter::Audio(const EdAudioParams& p, std::span<const uint8_t> payload, uint8_t seq) {
    const uint8_t f[8] = {
        0, 0, 0, 0, uint8_t(CodecNumber(p.codec)), p.channels, p.rateCode, uint8_t(p.sixteenBits ? 1 : 0)};
    return Frame(0xEA, f, p.time, {}, payload, seq, WrittenUnit::kAudio);
}

// The value is held in an optional, so announcing 0 differs from announcing nothing.
EdWriter& EdWriter::AnnounceNext(uint32_t payloadLength) {
    m_announced = payloadLength;
    return *this;
}

EdWriter& EdWriter::BlockCountNext(uint8_t count) {
    m_blockCount = count;
    return *this;
}
