/*
 * Turns the raw bytes of one test frame into a Frame of sizes and pointers, and the bytes of its
 * extension into a TimeRecord. Parse copies no payload: the pointers it hands out lead into the
 * caller's buffer and last no longer than that buffer. Both functions write their result only on
 * success, so a refused input leaves the caller's struct as it was.
 */
#include "svac/svac_bitstream.h"

#include <cstring>

namespace svac_tb {
namespace {
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
}  // namespace

bool Parse(const uint8_t* data, size_t len, Frame* out) {
    if (!data || !out || len < kHeader || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    Frame f;
    f.flags = data[4];
    if (f.flags & ~(kEncrypted | kEnhanced | kExtension))
        return false;
    const size_t header = data[5];
    // With the encrypted flag the header must be 32 bytes, since the counter block belongs to it;
    // otherwise 16.
    if (header != (f.flags & kEncrypted ? kHeader + kCounter : kHeader) || len < header)
        return false;
    f.baseWidth = static_cast<int>(Le16(data + 6));
    f.baseHeight = static_cast<int>(Le16(data + 8));
    // The OR of both sides has its lowest bit set when either is odd: 4 | 3 is 7, so 4 x 3 is
    // refused.
    if (f.baseWidth < 2 || f.baseHeight < 2 || f.baseWidth > kMaxSide || f.baseHeight > kMaxSide ||
        (f.baseWidth | f.baseHeight) & 1)
        return false;
    f.extensionLen = Le16(data + 10);
    f.payloadLen = Le32(data + 12);
    if ((f.extensionLen != 0) != ((f.flags & kExtension) != 0))
        return false;
    // A 4 x 2 base takes 12 bytes and its enhancement layer 48; with the 16-byte check text the
    // payload must be 76.
    const size_t expect = (f.flags & kEncrypted ? kCheckLen : 0) + f.BaseBytes() + f.EnhBytes();
    // The order matters: the subtractions are unsigned, and the earlier tests make sure that
    // neither wraps below zero.
    if (f.payloadLen != expect || len - header < f.payloadLen || len - header - f.payloadLen != f.extensionLen)
        return false;
    f.counter = f.flags & kEncrypted ? data + kHeader : nullptr;
    f.payload = data + header;
    f.extension = f.extensionLen ? f.payload + f.payloadLen : nullptr;
    *out = f;
    return true;
}

bool ParseTime(const uint8_t* ext, size_t len, TimeRecord* out) {
    if (!ext || !out || len < kTimeRecord)
        return false;
    out->present = ext[0] != 0;
    out->year = static_cast<int>(Le16(ext + 1));
    out->month = ext[3];
    out->day = ext[4];
    out->hour = ext[5];
    out->minute = ext[6];
    out->second = ext[7];
    return true;
}

}  // namespace svac_tb
