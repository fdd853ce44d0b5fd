#include "stream_parser.h"

#include <algorithm>
#include <cassert>
#include <cstring>

StreamParser::StreamParser(BYTE* buffer, uint32_t capacity) : pBuf(buffer), pScan(buffer), m_capacity(capacity) {}

StreamParser::~StreamParser() = default;

bool StreamParser::ParseHeader() { return true; }

bool StreamParser::CheckTail() { return true; }

FrameInfo* StreamParser::TakeRecord() {
    pCurFrame = pool.GetFreeFrame();
    return pCurFrame;
}

void StreamParser::ShiftIn() {
    dwWindow = (dwWindow << 8) | *pScan;
    ++pScan;
    --nLeft;
    if (m_winBytes < 4)
        ++m_winBytes;
}

void StreamParser::ResetWindow() {
    dwWindow = kNoWindow;
    m_winBytes = 0;
}

void StreamParser::BeginRegion(const BYTE* begin, uint32_t len, bool inBuffer) {
    m_regionBegin = begin;
    m_inBuffer = inBuffer;
    pScan = begin;
    nLeft = len;
}

bool StreamParser::MatchTail(const uint32_t* codes, size_t count) {
    uint64_t alive = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
    for (int place = 0; place < 4; ++place) {
        if (nLeft == 0)
            return true;
        BYTE b = *pScan;
        ShiftIn();
        uint64_t still = 0;
        for (size_t i = 0; i < count && i < 64; ++i) {
            if ((alive >> i & 1) && BYTE(codes[i] >> (24 - 8 * place)) == b)
                still |= uint64_t(1) << i;
        }
        if (!still)
            return false;
        alive = still;
    }
    return true;
}

bool StreamParser::Save(const BYTE* from) {
    const BYTE* end = pScan + nLeft;
    uint32_t count = static_cast<uint32_t>(end - from);
    if (m_inBuffer) {
        // Already in the buffer: left where it is, so frames of this call
        // stay intact; the next call moves it to the start.
        pScan = from;
    } else {
        if (uint64_t(m_used) + count > m_capacity)
            return false;
        std::memmove(pBuf + m_used, from, count);
        pScan = pBuf + m_used;
    }
    nHeld = count;
    nLeft = 0;
    return true;
}

void StreamParser::DropAll() {
    if (pCurFrame) {
        pool.Recycle(pCurFrame);
        pCurFrame = nullptr;
    }
    nNeed = 0;
    nHeld = 0;
    nLeft = 0;
    pScan = pBuf;
}

int StreamParser::InputData(const BYTE* pData, int nLen) {
    // Frames of the last call that were not taken point into a block the
    // caller may have freed: they go with every call, a refused one too.
    pool.RecycleAllReady();
    if (!pData || nLen <= 0)
        return -1;
    uint32_t n = static_cast<uint32_t>(nLen);
    if (uint64_t(nHeld) + n > m_capacity) {
        DropAll();
        return 0;
    }
    if (nHeld && pScan != pBuf)
        std::memmove(pBuf, pScan, nHeld);
    pScan = pBuf;
    ResetWindow();
    m_used = 0;

    if (nNeed == 0) {
        if (nHeld) {
            std::memcpy(pBuf + nHeld, pData, n);
            nHeld += n;
            BeginRegion(pBuf, nHeld, true);
        } else {
            BeginRegion(pData, n, false);
        }
        return ScanLoop();
    }

    if (n < nNeed) {
        std::memcpy(pBuf + nHeld, pData, n);
        nHeld += n;
        nNeed -= n;
        return 0;
    }
    // The frame under assembly completes with this block.
    std::memcpy(pBuf + nHeld, pData, nNeed);
    nHeld += nNeed;
    m_used = nHeld;
    BeginRegion(pData, n, false);
    pScan += nNeed;
    nLeft -= nNeed;
    nNeed = 0;
    FrameInfo* f = pCurFrame;
    bool ok = CheckTail();
    pCurFrame = nullptr;
    if (!ok) {
        f->nDataLen = 0;
        BeginRegion(pData, n, false);
        ResetWindow();
    }
    nHeld = 0;
    pool.PushReady(f);
    return ScanLoop();
}

int StreamParser::ScanLoop() {
    while (ScanToHeader() && TakeHeader() && TakeFrame()) {
    }
    return 0;
}

bool StreamParser::ScanToHeader() {
    if (nLeft > 0 && nLeft < kMinScan) {
        if (!Save(pScan - m_winBytes))
            DropAll();
        return false;
    }
    // The window is tested before each byte goes in, and only once it
    // holds four bytes of this region.
    while (nLeft > 0 && !(m_winBytes == 4 && IsSync(dwWindow)))
        ShiftIn();
    if (nLeft == 0) {
        // Keep the last bytes scanned (a start code may be cut), taking
        // only bytes that lie in this region.
        uint32_t back = static_cast<uint32_t>(std::min<ptrdiff_t>(4, pScan - m_regionBegin));
        if (!Save(pScan - back))
            DropAll();
        return false;
    }
    return true;
}

bool StreamParser::TakeHeader() {
    const BYTE* headerAt = pScan;
    uint32_t leftAt = nLeft;
    bool accepted = ParseHeader();
    // A header taken must leave the scan inside this region, with its
    // frame starting there too.
    if (accepted && !(pCurFrame && pScan >= headerAt && nLeft <= leftAt && pScan + nLeft == headerAt + leftAt &&
                      pCurFrame->pFrame >= m_regionBegin && pCurFrame->pFrame <= pScan)) {
        // Taken as a header not complete yet, which holds the bytes and
        // waits: a format that does this is wrong, caught in debug builds.
        assert(!"ParseHeader accepted a header without a usable record");
        accepted = false;
    }
    if (accepted)
        return true;
    if (pCurFrame) {
        pool.Recycle(pCurFrame);
        pCurFrame = nullptr;
    }
    pScan = headerAt;
    nLeft = leftAt;
    nNeed = 0;
    // The start code and everything behind it wait for more bytes.
    if (!Save(pScan - 4))
        DropAll();
    return false;
}

bool StreamParser::TakeFrame() {
    FrameInfo* f = pCurFrame;
    const BYTE* resume = pScan;  // behind the header
    const BYTE* end = pScan + nLeft;
    if (nNeed > nLeft) {
        if (nNeed >= kMaxRemainder) {
            // Too large to assemble: delivered invalid at once, and the
            // rest of the block goes with it.
            f->nDataLen = 0;
            f->nFrameLen = static_cast<uint32_t>(
                std::min<uint64_t>(f->nFrameLen, static_cast<uint64_t>(end - f->pFrame)));
            pool.PushReady(f);
            pCurFrame = nullptr;
            DropAll();
            return false;
        }
        ptrdiff_t dataOffset = f->pData - f->pFrame;
        nNeed -= nLeft;
        if (!Save(f->pFrame)) {
            DropAll();
            return false;
        }
        // Where the frame will stand once the next call has moved the
        // held bytes to the start of the buffer.
        f->pFrame = pBuf;
        f->pData = pBuf + dataOffset;
        return false;
    }

    pScan += nNeed;
    nLeft -= nNeed;
    nNeed = 0;
    ResetWindow();
    bool ok = CheckTail();
    pCurFrame = nullptr;
    if (!ok) {
        // Not followed by a start code: invalid, and the scan goes on
        // inside it, where a frame cut short meets its successor.
        f->nDataLen = 0;
        pScan = resume;
        nLeft = static_cast<uint32_t>(end - resume);
        ResetWindow();
    }
    pool.PushReady(f);
    return true;
}

FrameInfo* StreamParser::GetNextFrame() {
    pLastFrame = pool.PopReady();
    if (pLastFrame)
        pool.Recycle(pLastFrame);
    return pLastFrame;
}

FrameInfo* StreamParser::GetNextKeyFrame() {
    // Records are reused without clearing, so an audio or data record may
    // carry a sub type 0 of its last use: only video counts.
    while (FrameInfo* f = GetNextFrame()) {
        if (f->nType == kFrameVideo && f->nSubType == kVideoI)
            return f;
    }
    return nullptr;
}

int StreamParser::Reset(int nMode) {
    if (nMode == 2)
        return 0;
    DropAll();
    pool.RecycleAllReady();
    nSeqLast = 0;
    bSeqGap = 0;
    return 0;
}
