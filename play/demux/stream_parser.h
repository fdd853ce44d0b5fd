#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_info.h"
#include "frame_pool.h"
#include "qlplayer.h"

// Cuts a byte stream of one format into frames. Blocks of any size go in
// through InputData; the parser finds the format's start codes, assembles
// frames that span blocks in its assembly buffer and hands out one FrameInfo
// per frame. A format supplies IsSync, ParseHeader and CheckTail.
//
// Frames point into the assembly buffer or, when a block was scanned in
// place, into the caller's block: the caller keeps its block unchanged until
// it has taken every frame of that call. A frame stays valid until the next
// InputData or Reset.
class StreamParser {
public:
    static constexpr uint32_t kBufSize = 1638400;      // the demultiplexer's assembly buffer
    static constexpr uint32_t kMaxRemainder = 819200;  // largest rest of a frame still awaited
    static constexpr uint32_t kMinScan = 16;           // fewer bytes wait for the next block
    static constexpr uint32_t kNoWindow = 0xFFFFFFFF;

    // The buffer is not owned and must hold at least `capacity` bytes.
    explicit StreamParser(BYTE* buffer, uint32_t capacity = kBufSize);
    virtual ~StreamParser();
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;

    // True when the window (the last four bytes scanned, the latest in the
    // low byte) holds one of the format's start codes.
    virtual bool IsSync(uint32_t window) const = 0;
    // Reads the header behind the start code at pScan (nLeft bytes at hand).
    // On true: pCurFrame is a record from TakeRecord() with pFrame, pData,
    // nFrameLen and nDataLen set, pScan stands behind the header, and nNeed
    // is the frame's remaining bytes from there. False: the header is not
    // complete yet (nothing changed); a header that can never be used is
    // delivered as an invalid frame instead.
    virtual bool ParseHeader();
    // Reads up to four bytes behind a complete frame (see MatchTail): false
    // when they cannot begin one of the format's start codes.
    virtual bool CheckTail();

    // -1 for a null block or nLen <= 0, else 0. Every call, a refused one
    // too, drops the frames of the last call that were not taken.
    virtual int InputData(const BYTE* pData, int nLen);
    // The next parsed frame in order, or null.
    virtual FrameInfo* GetNextFrame();
    // Drops frames up to the next video I-frame and returns it, or null.
    virtual FrameInfo* GetNextKeyFrame();
    // Mode 2 keeps everything; any other mode drops the held bytes, the frame
    // under assembly, the frames not taken and the sequence state. 0.
    virtual int Reset(int nMode);

    // Whether [p, p + len) lies in storage of the parser's own other than the
    // assembly buffer (copies it hands out, valid as long as their frames).
    virtual bool OwnsBytes(const BYTE* /*p*/, size_t /*len*/) const { return false; }

    const BYTE* Buffer() const { return pBuf; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t HeldBytes() const { return nHeld; }
    uint32_t NeedBytes() const { return nNeed; }
    const FramePool& Pool() const { return pool; }

protected:
    // A record from the pool becomes pCurFrame; null when memory ran out.
    FrameInfo* TakeRecord();
    // First byte of the start code that the window holds, during ParseHeader.
    const BYTE* StartCode() const { return pScan - 4; }
    // Moves the scan past n bytes of a header.
    void Skip(uint32_t n) {
        pScan += n;
        nLeft -= n;
    }
    // Makes f, taken for a header that can never be used, an invalid record
    // (a data frame of no sub type, nDataLen 0) of the frameLen bytes from
    // the start code, so that the framing goes on past it. False for null.
    bool MarkInvalid(FrameInfo* f, uint32_t frameLen) {
        if (!f)
            return false;
        f->pFrame = StartCode();
        f->pData = f->pFrame + frameLen;
        f->nFrameLen = frameLen;
        f->nDataLen = 0;
        f->nType = kFrameData;
        f->nSubType = 0;
        return true;
    }
    // The tail check of formats with a set of four-byte codes: each byte read
    // must continue one of the codes at its place. True when the bytes run
    // out first.
    bool MatchTail(const uint32_t* codes, size_t count);

    FramePool pool;
    FrameInfo* pCurFrame = nullptr;   // the frame under assembly
    FrameInfo* pLastFrame = nullptr;  // the record GetNextFrame returned last
    BYTE* pBuf;                       // the assembly buffer
    const BYTE* pScan;                // scan position; between calls: the held bytes
    uint32_t dwWindow = 0;
    uint32_t nNeed = 0;  // bytes still missing from the frame under assembly
    uint32_t nHeld = 0;  // bytes kept for the next call
    uint32_t nLeft = 0;  // bytes left to scan from pScan
    uint32_t nSeqLast = 0;
    uint8_t bSeqGap = 0;

private:
    void ShiftIn();
    void ResetWindow();
    void BeginRegion(const BYTE* begin, uint32_t len, bool inBuffer);
    // Takes frame after frame from the region; 0.
    int ScanLoop();
    // Scans to the next start code; false when the region ended first (its
    // last bytes kept).
    bool ScanToHeader();
    // The header at the start code; false when it was refused (the code and
    // what follows kept for the next call).
    bool TakeHeader();
    // The frame of the header taken; false when it waits for more bytes or
    // the block was given up.
    bool TakeFrame();
    // Keeps the bytes from `from` to the end of the region for the next call.
    bool Save(const BYTE* from);
    void DropAll();

    uint32_t m_capacity;
    const BYTE* m_regionBegin = nullptr;  // start of the bytes being scanned
    bool m_inBuffer = false;              // they lie in the assembly buffer
    // Bytes at the buffer's start that hold a frame delivered from this call;
    // bytes saved from the caller's block go behind them.
    uint32_t m_used = 0;
    // How many of the window's bytes lie directly before pScan in this region.
    uint32_t m_winBytes = 0;
};
