#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Where a container writer put one frame, record, packet or chunk, so that
// tests can compare what a parser hands on with what was written.
struct WrittenUnit {
    enum Kind { kKeyFrame, kFrame, kAudio, kData, kOther, kRaw };
    Kind kind = kRaw;
    size_t offset = 0;         // of its first byte (start code, magic or tag)
    size_t size = 0;           // all its bytes as written
    size_t payloadOffset = 0;  // of the payload (elementary stream bytes)
    size_t payloadSize = 0;
    uint32_t seq = 0;  // the sequence number written, where the format has one

    size_t End() const { return offset + size; }
    std::span<const uint8_t> Payload(const std::vector<uint8_t>& bytes) const {
        return {bytes.data() + payloadOffset, payloadSize};
    }
};

// Little- and big-endian appends shared by the writers; bytes beyond the
// eighth are zeros.
inline uint8_t ByteOf(uint64_t value, int i) { return i < 8 ? uint8_t(value >> (8 * i)) : 0; }
inline void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(ByteOf(value, i));
}
inline void PutBe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(ByteOf(value, i));
}
inline void SetLe(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = ByteOf(value, i);
}

// The bytes and units of a writer, with the two pieces of damage every
// writer offers: raw bytes between units and a cut end.
template <typename Writer>
class UnitWriter {
public:
    // Bytes as they are: junk between frames, or hand-made damage.
    Writer& Raw(std::span<const uint8_t> bytes) {
        m_units.push_back({WrittenUnit::kRaw, m_bytes.size(), bytes.size(), m_bytes.size(), bytes.size(), 0});
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return static_cast<Writer&>(*this);
    }
    // Drops the last n bytes written (a unit cut short).
    Writer& Truncate(size_t n) {
        m_bytes.erase(m_bytes.end() - std::ptrdiff_t(std::min(n, m_bytes.size())), m_bytes.end());
        return static_cast<Writer&>(*this);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    const std::vector<WrittenUnit>& Units() const { return m_units; }

protected:
    std::vector<uint8_t> m_bytes;
    std::vector<WrittenUnit> m_units;
};
