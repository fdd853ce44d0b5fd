/*
 * Assembles KQAV frames, with optional damage for the next one. IFrame, PFrame, Audio and Text
 * prepare extension blocks or a payload and pass them to Frame, which writes header, blocks,
 * payload and trailer in that order. The three damage setters leave their values in members that
 * Frame uses once and then clears.
 */
#include "support/kqav_writer.h"

#include <algorithm>
#include <stdexcept>

// Stops before byte 23, which holds the checksum itself. The sum may pass 255; the cast keeps its
// low 8 bits.
uint8_t KqavWriter::Checksum(const uint8_t* header) {
    unsigned sum = 0;
    for (int i = 0; i < 23; ++i)
        sum += header[i];
    return uint8_t(sum);
}

KqavWriter& KqavWriter::Frame(uint8_t type, uint8_t subType, std::span<const uint8_t> ext,
                              std::span<const uint8_t> payload, uint32_t seq, uint32_t time) {
    if (ext.size() > 255)
        throw std::invalid_argument("KQAV extension blocks above 255 bytes");
    const size_t start = m_bytes.size();
    // The real size, trailer included: a 100-byte payload with 8 extension bytes makes 24 + 8 +
    // 100 + 8 = 140. The recorded unit keeps it even when the header announces another.
    const size_t total = kHeaderSize + ext.size() + payload.size() + kTrailerSize;
    m_bytes.insert(m_bytes.end(), {'K', 'Q', 'A', 'V', type, subType, 0, 0});
    PutLe(m_bytes, seq, 4);
    PutLe(m_bytes, m_announce ? m_announced : uint32_t(total), 4);
    PutLe(m_bytes, time, 4);
    PutLe(m_bytes, 0, 2);
    m_bytes.push_back(m_extLenSet ? m_extLen : uint8_t(ext.size()));
    // Must follow the other 23 header bytes, because it sums them in the buffer. It therefore
    // covers a replaced total length or extension length too: those frames still carry a matching
    // checksum unless ChecksumOffNext is also used.
    m_bytes.push_back(uint8_t(Checksum(m_bytes.data() + start) + m_checksumDelta));
    m_bytes.insert(m_bytes.end(), ext.begin(), ext.end());
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    // The trailer is counted but never read: bytes that are no magic.
    m_bytes.insert(m_bytes.end(), {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7});
    WrittenUnit::Kind kind = type == kKqavIFrame                          ? WrittenUnit::kKeyFrame
                             : type == kKqavPFrame || type == kKqavBFrame ? WrittenUnit::kFrame
                             : type == kKqavAudio                         ? WrittenUnit::kAudio
                                                                          : WrittenUnit::kData;
    m_units.push_back({kind, start, total, start + kHeaderSize + ext.size(), payload.size(), seq});
    // A frame refused for its extension size throws earlier and leaves the damage waiting for the
    // next one.
    m_checksumDelta = 0;
    m_announce = false;
    m_extLenSet = false;
    return *this;
}

KqavWriter& KqavWriter::IFrame(const KqavVideoParams& p, std::span<const uint8_t> payload, uint32_t seq,
                               uint32_t time) {
    if (p.width % 8 || p.height % 8 || p.width > 2040 || p.height > 2040)
        throw std::invalid_argument("KQAV picture sizes are multiples of 8 up to 2040");
    // Sizes are stored in units of 8 pixels in one byte, hence the limit of 255 * 8 = 2040. 704 x
    // 576 is stored as 88 and 72.
    const uint8_t picture[4] = {0x80, p.scanMode, uint8_t(p.width / 8), uint8_t(p.height / 8)};
    const uint8_t codec[4] = {0x81, 0, p.codec, p.frameRate};
    uint8_t ext[8];
    // Each block starts with its own tag, 0x80 or 0x81, so they can be told apart in either order.
    std::copy_n(p.codecBlockFirst ? codec : picture, 4, ext);
    std::copy_n(p.codecBlockFirst ? picture : codec, 4, ext + 4);
    return Frame(kKqavIFrame, 0, ext, payload, seq, time);
}

KqavWriter& KqavWriter::PFrame(std::span<const uint8_t> payload, uint32_t seq, uint32_t time, bool bFrame) {
    return Frame(bFrame ? kKqavBFrame : kKqavPFrame, 0, {}, payload, seq, time);
}

KqavWriter& KqavWriter::Audio(const KqavAudioParams& p, std::span<const uint8_t> payload, uint32_t seq, uint32_t time) {
    const uint8_t block[4] = {0, p.channels, p.codec, p.rateCode};
    return Frame(kKqavAudio, 0, block, payload, seq, time);
}

KqavWriter& KqavWriter::Text(std::string_view text, uint32_t seq, uint32_t time, int64_t announced,
                             std::span<const uint8_t> tail) {
    std::vector<uint8_t> payload{'T', 'E', 'X', 'T', 0, 0, 0, 0};
    // A negative value means the true text length; 0 is a valid false one. This length lies inside
    // the payload, apart from the total length that AnnounceNext replaces.
    PutLe(payload, announced >= 0 ? uint64_t(announced) : text.size(), 4);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.insert(payload.end(), tail.begin(), tail.end());
    return Frame(kKqavData, kKqavTextSubType, {}, payload, seq, time);
}

// The offset is added modulo 256, so a delta of 256 would leave the checksum matching.
KqavWriter& KqavWriter::ChecksumOffNext(int delta) {
    m_checksumDelta = delta;
    return *this;
}

KqavWriter& KqavWriter::AnnounceNext(uint32_t totalLength) {
    m_announce = true;
    m_announced = totalLength;
    return *this;
}

KqavWriter& KqavWriter::ExtLenNext(uint8_t extLen) {
    m_extLenSet = true;
    m_extLen = extLen;
    return *this;
}
