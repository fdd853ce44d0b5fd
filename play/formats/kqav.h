#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec.h"
#include "file_index_parser.h"
#include "stream_parser.h"

// KQAV frames: a 24-byte header (magic "KQAV", frame type, data sub type, 2
// bytes, sequence number, total length, packed time, 2 bytes, extension
// length, checksum = low byte of the sum of bytes 0-22; little-endian), the
// extension blocks, the payload and an 8-byte trailer, all counted by the
// total length. The next frame's magic follows the trailer.
namespace kqav {
constexpr uint32_t kMagic = 0x4B514156;  // "KQAV" as a scan's window holds it
constexpr size_t kHeaderSize = 24;
constexpr size_t kTrailerSize = 8;

constexpr uint8_t kTypeI = 0xFD;
constexpr uint8_t kTypeP = 0xFC;
constexpr uint8_t kTypeB = 0xFE;
constexpr uint8_t kTypeAudio = 0xF0;
constexpr uint8_t kTypeData = 0xF1;

// Header byte 5 of data frames.
constexpr uint8_t kHeaderText = 6;
constexpr uint8_t kHeaderRect = 5;

// The longest frame a recorded file holds; the index walks take a header
// with a total length outside 5..kMaxFileFrame as damage.
constexpr int32_t kMaxFileFrame = 512000;

// The checksum of the 24 header bytes at h: what the stream detection, the
// stream parser and the index parsers all test.
bool ChecksumOk(const uint8_t* h);
// A header a file walk takes: the magic, a checksum that holds and a total
// length (taken as signed) of 5 to 512,000 bytes.
bool FileHeaderValid(const uint8_t* h);
}  // namespace kqav

// Cuts a KQAV stream into frames. I-frames carry a picture block (0x80: scan
// mode, width / 8, height / 8) and a codec block (0x81: -, codec, frame rate)
// at offsets 24 and 28 in either order; audio frames a block at 24 (-,
// channels, codec, rate code). Text data frames begin their payload with
// "TEXT", 4 bytes, the 32-bit text length; the text follows.
//
// A text is looked at only once its frame is complete: it must fit its
// payload, and it is handed out as a copy of the parser's own with a zero
// byte behind it (the input is never written). Such a copy stays valid as
// long as the frame does; OwnsBytes tells it from the frame's bytes.
class KQAVParser : public StreamParser {
public:
    explicit KQAVParser(BYTE* buffer, uint32_t capacity = kBufSize);

    bool IsSync(uint32_t window) const override;
    bool ParseHeader() override;
    bool CheckTail() override;
    int InputData(const BYTE* pData, int nLen) override;
    int Reset(int nMode) override;
    bool OwnsBytes(const BYTE* p, size_t len) const override;

private:
    // A header that can never be used: one invalid record over the first
    // 12 header bytes, and the scan goes on inside the header.
    bool Reject(FrameInfo* f);
    bool ReadIFrame(FrameInfo* f, const BYTE* h);
    void ReadPBFrame(FrameInfo* f, const BYTE* h);
    void ReadAudio(FrameInfo* f, const BYTE* h);
    // Checks the complete text frame and points it at a terminated copy.
    void FinishText(FrameInfo* f);

    uint32_t nLastSequence = 0;             // of the last video frame; 0 when none yet
    uint32_t nExtLen = 0;                   // of the header being parsed
    Codec nLastVideoCodec = Codec::kMpeg4;  // nEncodeType of the last I-frame

    FrameInfo* m_pendingText = nullptr;  // the record whose text waits for its frame
    // Text copies of the frames handed out since the last input; each keeps
    // its storage for reuse.
    std::vector<std::vector<BYTE>> m_texts;
    size_t m_textsUsed = 0;
};

// The key-frame index of KQAV files, from the frame headers alone. Frames are
// numbered by their sequence numbers from a base: the first non-zero number
// of an I-frame. There is no end entry; the total and the times come from
// the look at the file's head and tail.
class KQAVIndexParser : public FileIndexParser {
public:
    static constexpr int64_t kTailWithoutMagic = 1024;  // a stretch this close to the end ends the data
    static constexpr int64_t kInfoChunk = 4116;         // the head and tail look reads pieces of this size
    static constexpr int64_t kInfoStep = 4086;          // and finds headers in their first bytes
    static constexpr int64_t kInfoHead = 4 * 1024 * 1024;
    static constexpr int64_t kInfoTail = 2 * 1024 * 1024;

    bool CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex, uint32_t* pTotalFrames,
                     PackedTime* pBegin, PackedTime* pEnd, std::atomic<int64_t>* pDataEnd) override;
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                         const WalkStop& stop) override;
    void GetFileInfo(const File64& file, uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd) override;
};
