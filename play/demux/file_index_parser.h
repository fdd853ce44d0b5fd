#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "key_frame_entry.h"
#include "packed_time.h"
#include "qlplayer.h"

class File64;

// Knows one file container well enough to give a DataSource the file's times
// and frame count, its key-frame index, and where a frame ends.
class FileIndexParser {
public:
    FileIndexParser() = default;
    virtual ~FileIndexParser() = default;
    FileIndexParser(const FileIndexParser&) = delete;
    FileIndexParser& operator=(const FileIndexParser&) = delete;

    // Scans the file, opened by name on a handle of its own, from nHeadOffset
    // and appends its key frames to *pIndex in file order. *pDataEnd is the
    // source's live data end: the scan's bound, which it may move. Sets
    // *pTotalFrames, *pBegin and *pEnd where the format gives them. Polls
    // KeepRunning() once per step. True when it found at least one entry.
    virtual bool CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex,
                             uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd,
                             std::atomic<int64_t>* pDataEnd) = 0;
    // Asked at every step of a frame walk (when not empty): true ends the
    // walk at once, as a failure. A walk holds the source's file, so a stop
    // or a close must not wait for it to run out.
    using WalkStop = std::function<bool()>;
    // Walks from the key frame nFromFrame at nFromPos through the source's
    // own file: the position just past frame nToFrame; -1 on failure.
    virtual int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                                 const WalkStop& stop) = 0;
    // Ends a running scan at its next poll, for good.
    virtual void StopIndex() { bKeepRunning.store(0); }
    // A quick look at the head and tail of the file at open; sets what it
    // finds and leaves the rest.
    virtual void GetFileInfo(const File64& file, uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd) = 0;

    bool KeepRunning() const { return bKeepRunning.load() != 0; }
    static bool Stopped(const WalkStop& stop) { return stop && stop(); }

private:
    std::atomic<BOOL> bKeepRunning{1};
};
