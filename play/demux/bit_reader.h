#pragma once

#include <cstddef>
#include <cstdint>

// Big-endian bit reader over a byte buffer that fails at the end of it: a
// read that would pass the last bit returns 0 and leaves the reader failed
// for good, so loops over outside counts end instead of spinning on zeros.
// With `unescape` set it reads a NAL unit's payload: the 03 byte behind two
// zero bytes (emulation prevention) is dropped from the bits.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size, bool unescape = false)
        : m_data(data), m_size(data ? size : 0), m_unescape(unescape) {}

    bool Failed() const { return m_failed; }
    // True once every bit of the buffer has been read (or the reader failed).
    bool AtEnd() const { return m_failed || (m_bitsLeft == 0 && !HasByte()); }
    // Offset in the buffer of the next byte not yet fetched into the reader.
    size_t BytePos() const { return m_pos; }

    uint32_t Bit() { return Read(1); }

    // n from 0 to 32.
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_bitsLeft == 0 && !Fetch())
                return Fail();
            --m_bitsLeft;
            v = v << 1 | ((m_cur >> m_bitsLeft) & 1u);
        }
        return v;
    }

    // The next n bits (n up to 32) without consuming them; 0 (and not
    // failed) when fewer are left.
    bool Peek(int n, uint32_t* v) const {
        BitReader copy = *this;
        *v = copy.Read(n);
        return !copy.m_failed;
    }

    bool Skip(uint64_t n) {
        while (n > 0 && !m_failed) {
            if (m_bitsLeft == 0 && !Fetch()) {
                Fail();
                break;
            }
            const uint64_t left = static_cast<uint64_t>(m_bitsLeft);
            const uint64_t take = n < left ? n : left;
            m_bitsLeft -= static_cast<int>(take);
            n -= take;
        }
        return !m_failed;
    }

    // Drops the bits up to the next byte boundary.
    void Align() { m_bitsLeft = 0; }

    // Exp-Golomb code. More than 31 leading zeros cannot be a 32-bit value:
    // the reader fails.
    uint32_t Ue() {
        int zeros = 0;
        while (Read(1) == 0) {
            if (m_failed || ++zeros > 31)
                return Fail();
        }
        if (zeros == 0)
            return 0;
        const uint64_t v = (uint64_t{1} << zeros) - 1 + Read(zeros);
        return m_failed ? 0 : static_cast<uint32_t>(v);
    }

    int32_t Se() {
        const uint32_t k = Ue();
        // k = 2^32 - 1 is out of reach (31 zeros give at most 2^32 - 2).
        const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
        return static_cast<int32_t>(k & 1 ? magnitude : -magnitude);
    }

private:
    bool HasByte() const { return m_pos < m_size; }

    bool Fetch() {
        if (m_failed || !HasByte())
            return false;
        uint8_t b = m_data[m_pos++];
        if (m_unescape && m_zeros >= 2 && b == 0x03) {
            m_zeros = 0;
            if (!HasByte())
                return false;
            b = m_data[m_pos++];
        }
        m_zeros = b == 0 ? m_zeros + 1 : 0;
        m_cur = b;
        m_bitsLeft = 8;
        return true;
    }

    uint32_t Fail() {
        m_failed = true;
        m_bitsLeft = 0;
        return 0;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_unescape;
    bool m_failed = false;
    int m_zeros = 0;
    int m_bitsLeft = 0;
    uint8_t m_cur = 0;
};
