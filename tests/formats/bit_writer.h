#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes header bits most significant first, for headers built by hand.
class BitWriter {
public:
    BitWriter& U(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i)
            PutBit((value >> i) & 1);
        return *this;
    }
    // Exp-Golomb; codeNum up to 2^32 - 2 (31 leading zeros).
    BitWriter& Ue(uint64_t v) {
        const uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1)
            ++len;
        U(0, len);
        return U(x, len + 1);
    }
    BitWriter& Se(int64_t v) { return Ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
    // A bare run of zeros (for codes longer than any valid one).
    BitWriter& Zeros(int n) { return U(0, n); }
    // rbsp_trailing_bits: a one, then zeros to the byte boundary.
    BitWriter& Trailing() {
        PutBit(1);
        while (m_bits % 8)
            PutBit(0);
        return *this;
    }
    // MPEG-4 stuffing before a start code: a zero, then ones to the boundary.
    BitWriter& Stuffing() {
        PutBit(0);
        while (m_bits % 8)
            PutBit(1);
        return *this;
    }
    size_t BitCount() const { return m_bits; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void PutBit(uint64_t b) {
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if (b)
            m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

// A NAL unit payload with emulation prevention: 03 after two zero bytes
// whenever the next byte is 0 to 3.
inline std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}
