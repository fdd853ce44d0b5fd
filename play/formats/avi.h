#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "file_index_parser.h"
#include "frame_info.h"
#include "stream_parser.h"

// AVI files of the fixed layout recorders write: every header within the
// first 2,048 bytes, the size of the 'movi' data at 2,040 and its tag at
// 2,044 (the origin of the 'idx1' offsets), the chunks from 2,048 on without
// padding (H.264 in '00dc', PCM in '01wb'), and 'idx1' right behind them.
struct AviLayout {
    static constexpr uint32_t kHeadSize = 2048;
    static constexpr uint32_t kMovieSizeAt = 2040;
    static constexpr uint32_t kMovieTagAt = 2044;
    static constexpr uint32_t kIndexEntry = 16;
    // A frame rate outside 1 to kMaxFrameRate (a scale of 0, a rate below the
    // scale, no video header) is taken as kDefaultFrameRate.
    static constexpr int32_t kMaxFrameRate = 1000;
    static constexpr uint32_t kDefaultFrameRate = 25;

    // The frame rate of the first "vids" stream header within the head whose
    // scale and rate lie inside it.
    static uint32_t FrameRate(const uint8_t* head, size_t len);
};

// The key frames of an AVI file from its 'idx1': one entry per key '00dc'
// entry, numbered by the '00dc' entries before it, with a synthetic time (the
// time of the build plus the frame number over the frame rate, in seconds).
class AviIndexParser : public FileIndexParser {
public:
    using Clock = time_t (*)(time_t*);
    explicit AviIndexParser(Clock clock = &std::time) : m_clock(clock) {}

    bool CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex, uint32_t* pTotalFrames,
                     PackedTime* pBegin, PackedTime* pEnd, std::atomic<int64_t>* pDataEnd) override;
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                         const WalkStop& stop) override;
    // Frame count and times stay 0 until the index is built.
    void GetFileInfo(const File64&, uint32_t*, PackedTime*, PackedTime*) override {}

private:
    Clock m_clock;
};

// Cuts '00dc' and '01wb' chunks out of an AVI byte stream. Frame rate,
// picture size and sound format come from the headers that detection read;
// a video chunk whose payload starts with a sequence parameter set is a key
// frame.
class AviChunkParser : public StreamParser {
public:
    // Bytes of a video payload searched for a sequence parameter set.
    static constexpr uint32_t kKeySearch = 100;

    AviChunkParser(BYTE* buffer, uint32_t capacity, const FrameInfo& headers);

    bool IsSync(uint32_t window) const override;
    bool ParseHeader() override;
    bool CheckTail() override;

private:
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_frameRate;
    uint32_t m_bitsPerSample;
    uint32_t m_samplesPerSec;
};
