#pragma once

#include "file_index_parser.h"

// The index parser of a container that carries nothing to index (ASF files,
// raw MPEG-4 streams) and of one whose index parser is not there yet: every
// operation reports that it found nothing.
class NullIndexParser : public FileIndexParser {
public:
    bool CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex, uint32_t* pTotalFrames,
                     PackedTime* pBegin, PackedTime* pEnd, std::atomic<int64_t>* pDataEnd) override;
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                         const WalkStop& stop) override;
    void GetFileInfo(const File64& file, uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd) override;
};
