#pragma once

#include <cstdint>

#include "file_index_parser.h"

// F2 files: records behind 16-byte headers (little-endian). Video records,
// 00 00 01 F2, carry 1,024 bytes of an MPEG-4 elementary stream; bytes 8-11
// hold the time in seconds since 1970 (UTC), 12-15 the record number. Audio
// records, 00 00 01 F0, carry as many bytes as the 16 bits at 6 say.
namespace f2 {
constexpr uint32_t kCodeVideo = 0x000001F2;
constexpr uint32_t kCodeAudio = 0x000001F0;
constexpr int64_t kHeaderSize = 16;
constexpr int64_t kVideoRecord = 16 + 1024;
}  // namespace f2

// Indexes every video record. Records carry no frame numbers: each entry is
// frame 0, and F2 files are positioned by byte and time. The file's times
// and total are known only once the index is built.
class F2IndexParser : public FileIndexParser {
public:
    // Bytes without a start code this far before the end are damage, not a
    // short tail.
    static constexpr int64_t kDamagedTail = 1024;

    bool CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex, uint32_t* pTotalFrames,
                     PackedTime* pBegin, PackedTime* pEnd, std::atomic<int64_t>* pDataEnd) override;
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                         const WalkStop& stop) override;
    void GetFileInfo(const File64& file, uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd) override;
};

// A UTC calendar time packed the way frame times are: second, minute, hour
// and day as they are, month 1-12, year - 2000 in its six bits (a year
// before 2000 wraps instead of running into the bits above). False when the
// time cannot be broken down.
bool PackUtcTime(int64_t unixTime, PackedTime* pOut);
