#pragma once

#include <cstdint>

#include "stream_parser.h"

// ED frames: start code 00 00 01 ED (I-frame), EC (P-frame) or EA (audio);
// byte 4 video codec id, byte 6 bits 0-4 frame rate, byte 7 sequence
// number, bytes 8-11 width and height (16 bits each; audio: codec, channels,
// rate code, bits flag), 12-15 packed time, byte 18 the number of extension
// blocks; from byte 20 the blocks, then the 32-bit payload length and the
// payload (little-endian). A block's length, its 4-byte head included, is
// (byte 2 + 4) | (byte 3 << 8).
class EdStreamParser : public StreamParser {
public:
    // Extension blocks announced beyond this make the frame invalid at once,
    // rather than holding the stream until the buffer's cap drops it.
    static constexpr uint32_t kMaxExtension = kMaxRemainder;

    explicit EdStreamParser(BYTE* buffer, uint32_t capacity = kBufSize);

    bool IsSync(uint32_t window) const override;
    bool ParseHeader() override;
    bool CheckTail() override;

private:
    // A header that can never be framed: an invalid record of its start code
    // alone, and the scan goes on behind it.
    bool Invalid(FrameInfo* f);

    uint32_t nExtLen = 0;  // the extension bytes of the header being parsed
};

// The length of the extension block whose length bytes are b2 and b3.
constexpr uint32_t EdBlockLength(uint8_t b2, uint8_t b3) { return (b2 + 4u) | (uint32_t(b3) << 8); }
