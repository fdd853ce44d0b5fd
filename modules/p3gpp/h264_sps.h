#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the picture size from an H.264 sequence parameter set. Every read
// is bounded by the bytes given: a cut or hostile unit fails, it is never
// read past.
namespace h264 {

// Bits of a byte string, most significant first; reading past the end
// fails for good (Ok() turns false) and yields zeros.
class BitReader {
public:
    BitReader(const uint8_t* p, size_t n) : m_p(p), m_bits(n * 8) {}
    uint32_t Bits(int n);
    bool Flag() { return Bits(1) != 0; }
    // Exp-Golomb codes, at most 32 bits of value.
    uint32_t Ue();
    int32_t Se();
    bool Ok() const { return m_ok; }

private:
    const uint8_t* m_p;
    size_t m_bits;
    size_t m_pos = 0;
    bool m_ok = true;
};

// The unit's payload without its emulation-prevention bytes (00 00 03).
std::vector<uint8_t> Unescape(const uint8_t* p, size_t n);

// One unit of an Annex B byte stream: after its start code, up to the next.
struct NalUnit {
    const uint8_t* data;  // the header byte first
    size_t size;
    int Type() const { return data[0] & 0x1F; }
};
std::vector<NalUnit> SplitAnnexB(const uint8_t* p, size_t n);

// The displayed size of the sequence parameter set whose payload (the
// header byte first) is given; false when it is not one or cannot be read.
bool ParseSpsSize(const uint8_t* unit, size_t n, int* pWidth, int* pHeight);

// The displayed size of the first sequence parameter set in a byte stream.
bool FindSpsSize(const uint8_t* p, size_t n, int* pWidth, int* pHeight);

}  // namespace h264
