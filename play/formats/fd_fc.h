#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec.h"
#include "file_index_parser.h"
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
        BYTE code;  // the byte behind 00 00 01
        Kind kind;
        Codec encodeType;  // nEncodeType of a video frame
    };
    struct Format {
        const Code* codes;
        size_t count;
        // Sequence numbers are followed: P-frames behind a break in the
        // numbering carry bSkip until the next I-frame.
        bool numbered;
        // Codec::kPcm with rate code 4 is 16-bit stereo at 16 kHz.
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

// The key-frame index of FD and FC frame files. The scan reads one header a
// step and jumps whole frames through a read window; over damaged bytes it
// moves one byte at a time to the next plausible header, and a stretch
// without any start code in the last 1,024 bytes ends the data. Frames are
// numbered from the first I-frame on; a motion grid record is passed over
// whole. Lengths are 24 bits with the sequence byte behind them. The frame
// walk of a seek goes over bytes without a frame straight to the next start
// code.
class FdFamilyIndexParser : public FileIndexParser {
public:
    struct Layout {
        uint8_t iFrame;    // the key frame: 16-byte header
        uint8_t pFrame;    // 8-byte header, 24-bit length
        uint8_t audio[2];  // 8-byte headers, 16-bit length (0: unused)
        uint8_t infoCode;  // a second code the head and tail look finds
    };
    // Records above these sizes are damage, not frames.
    static constexpr uint64_t kMaxIFrame = 819200;
    static constexpr uint64_t kMaxOther = 512000;
    static constexpr uint64_t kMinRecord = 5;
    static constexpr int64_t kTailWithoutCode = 1024;  // a stretch this close to the end ends the data
    static constexpr int64_t kInfoChunk = 4116;        // the head and tail look reads pieces of this size
    static constexpr int64_t kInfoStep = 4096;         // and finds headers in their first bytes
    static constexpr int64_t kInfoHead = 4 * 1024 * 1024;
    static constexpr int64_t kInfoTail = 2 * 1024 * 1024;

    explicit FdFamilyIndexParser(const Layout& layout) : m_layout(layout) {}

    bool CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex, uint32_t* pTotalFrames,
                     PackedTime* pBegin, PackedTime* pEnd, std::atomic<int64_t>* pDataEnd) override;
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                         const WalkStop& stop) override;
    void GetFileInfo(const File64& file, uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd) override;

private:
    bool IsAudio(uint8_t code) const;
    // The first position among the first kInfoStep bytes of a piece read at
    // pos where the I-frame or the info code stands; -1 when none.
    int64_t FindInfoHeader(const File64& file, int64_t pos, uint8_t* header) const;

    const Layout& m_layout;
};

// FD files: 00 00 01 FD I-frames, FC P-frames, F0 audio.
class FdIndexParser : public FdFamilyIndexParser {
public:
    FdIndexParser();
};

// FC files: 00 00 01 FC I-frames, FD P-frames, FA and F9 audio.
class FcIndexParser : public FdFamilyIndexParser {
public:
    FcIndexParser();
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
