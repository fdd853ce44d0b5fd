#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "stream_parser.h"

// The FD and FC frame formats share their layouts and differ in which code
// byte behind 00 00 01 means what. Video I-frames have a 16-byte header:
// start code, decoder variant, frame rate (bits 0-4) and post-processing
// mode (bits 5-7), width / 8, height / 8, packed time, 24-bit payload length,
// sequence number. P-frames: start code, 24-bit length, sequence number.
// Audio: start code, codec, sample-rate code, 16-bit length. A motion-
// detection grid record: start code, 8 bytes, 32-bit grid length, the grid.
// All values little-endian.
class FdFamilyParser : public StreamParser {
public:
    enum class Kind : uint8_t { kIFrame, kPFrame, kAudio, kMotionGrid };
    struct Code {
        BYTE code;          // the byte behind 00 00 01
        Kind kind;
        BYTE encodeType;    // nEncodeType of a video frame
    };
    struct Format {
        const Code* codes;
        size_t count;
        // Sequence numbers are followed: P-frames behind a break in the
        // numbering carry bSkip until the next I-frame.
        bool numbered;
        // Audio codec 7 with rate code 4 is 16-bit stereo at 16 kHz.
        bool stereoCodec7;
    };

    FdFamilyParser(BYTE* buffer, uint32_t capacity, const Format& format);

    bool IsSync(uint32_t window) const override;
    bool ParseHeader() override;
    bool CheckTail() override;

private:
    static constexpr size_t kMaxCodes = 8;

    const Code* Find(uint32_t window) const;
    void ReadIFrame(FrameInfo* f, const BYTE* h, const Code& c);
    void ReadPFrame(FrameInfo* f, const BYTE* h, const Code& c);
    void ReadAudio(FrameInfo* f, const BYTE* h);

    const Format& m_format;
    uint32_t m_tailCodes[kMaxCodes];
    size_t m_tailCount = 0;
};

// FD frames: 00 00 01 FD I-frame (H.264), FE I-frame not decoded, FC
// P-frame, F0 audio, F1 motion-detection grid behind an I-frame in recorded
// files. Sequence numbers are followed.
class FdStreamParser : public FdFamilyParser {
public:
    explicit FdStreamParser(BYTE* buffer, uint32_t capacity = kBufSize);
};

// FC frames: the FD layouts with the video codes exchanged (00 00 01 FC
// I-frame, FD P-frame, both H.264) and FA audio. FC frames carry no
// sequence numbers the parser follows.
class FcStreamParser : public FdFamilyParser {
public:
    explicit FcStreamParser(BYTE* buffer, uint32_t capacity = kBufSize);
};

// The picture an FD or FC I-frame header at h (its first 00) announces:
// width and height in range, and a frame rate (bits 0-4 of byte 5) from 1
// to maxRate.
bool FdFcPlausibleHeader(const uint8_t* h, uint32_t maxRate);

// Sound pushed on the port that takes raw audio becomes FD audio frames:
// each block of up to 65535 bytes behind an audio frame header of its own.
// The pieces point into the heads and into the pushed bytes.
struct FdAudioFrames {
    static constexpr uint32_t kMaxUnit = 0xFFFF;
    std::vector<std::array<BYTE, 8>> heads;
    std::vector<std::span<const BYTE>> pieces;
};
FdAudioFrames FrameAsFdAudio(const BYTE* pData, uint32_t nLen);
