/*
 * Recognises F2 files and indexes them by walking from record to record, starting at the head
 * offset. The code in each header decides the step: a video record adds an entry and has a fixed
 * size, an audio record gives its own length. An unknown code fails the build, and lookup by frame
 * number is refused.
 */
#include "f2.h"

#include <ctime>

#include "byte_read.h"
#include "container_format.h"
#include "file64.h"
#include "format_type.h"
#include "start_code.h"
#include "stream_type.h"

namespace {
bool F2FileProbe(uint32_t code, const uint8_t*, size_t) { return code == f2::kCodeVideo; }
constexpr ContainerProbe kFileProbes[] = {{kStartCodePrefix, &F2FileProbe}};
}  // namespace

bool PackUtcTime(int64_t unixTime, PackedTime* pOut) {
    const time_t t = static_cast<time_t>(unixTime);
    struct tm tm {};
    // UTC keeps the result independent of the machine's time zone; on failure the output is left
    // untouched.
    if (!gmtime_r(&t, &tm))
        return false;
    *pOut = PackTm(tm);
    return true;
}

bool F2IndexParser::CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex,
                                uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd, std::atomic<int64_t>*) {
    File64 file;
    if (!szFileName || !pIndex || !pTotalFrames || !pBegin || !pEnd ||
        !file.OpenHostPath(szFileName, File64::Mode::Read))
        return false;
    const int64_t size = file.Size();
    if (size < 0)
        return false;
    // The index may already hold entries, so the empty check and the begin time look only at those
    // added from here on.
    const size_t first = pIndex->size();
    *pTotalFrames = 0;
    // Signed bounds: a head offset beyond a small file ends the walk.
    for (int64_t pos = nHeadOffset; size - pos >= f2::kHeaderSize;) {
        // Polled once per record. A stop, like the failures below, leaves the entries added so far
        // in the index.
        if (!KeepRunning())
            return false;
        uint8_t h[f2::kHeaderSize];
        if (file.ReadAt(pos, h, sizeof h) != f2::kHeaderSize)
            return false;
        if (!(h[0] == 0 && h[1] == 0 && h[2] == 1)) {
            // With 500 bytes left the walk ends and the index stands; with 5,000 left the build
            // fails.
            if (size - pos >= kDamagedTail)
                return false;
            break;  // a short tail is ignored
        }
        const uint32_t code = 0x100u | h[3];
        if (code == f2::kCodeVideo) {
            KeyFrameEntry e;
            e.nFilePos = static_cast<uint64_t>(pos);
            e.nFrameSize = 1024;
            if (!PackUtcTime(Le32(h + 8), &e.nTime))
                return false;
            pIndex->push_back(e);
            // The payload is not checked against the file size: a last record cut short is still
            // indexed, and the loop then ends.
            pos += f2::kVideoRecord;
        } else if (code == f2::kCodeAudio) {
            // A length of 320 steps 336 bytes, and a length of 0 still steps over the header, so
            // the walk cannot stall.
            pos += f2::kHeaderSize + Le16(h + 6);
        } else {
            return false;
        }
    }
    if (pIndex->size() == first)
        return false;
    *pBegin = (*pIndex)[first].nTime;
    *pEnd = pIndex->back().nTime;
    return true;
}

int64_t F2IndexParser::SeekFramePos(const File64&, uint32_t, int64_t, uint32_t, const WalkStop&) { return -1; }

void F2IndexParser::GetFileInfo(const File64&, uint32_t*, PackedTime*, PackedTime*) {}

// A stream of F2 records is met only by its sound frames (see FD audio).
extern const ContainerFormat kF2Format = {
    .name = "F2",
    .fileFormat = FORMAT_F2,
    .streamType = STREAM_NONE,
    .fileProbes = kFileProbes,
    .makeIndexParser = &MakePlainIndexParser<F2IndexParser>,
};
