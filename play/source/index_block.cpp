/*
 * Turns a key-frame index into a flat block of little-endian words and back. Write reports the
 * needed size first and fills the buffer only if it fits; Read checks the block, then rebuilds the
 * 64-bit positions from their low halves and the order of the entries.
 */
#include "index_block.h"

#include <new>

#include "byte_read.h"
#include "format_type.h"

namespace indexblock {
namespace {
void PutLe32(BYTE* p, uint32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}
}  // namespace

// Counted in 64 bits so that a large index cannot wrap: 3 entries take 20 + 3 * 20 = 80 bytes.
uint64_t BlockSize(size_t entries) { return kHeaderSize + uint64_t{kEntrySize} * entries; }

BOOL Write(const KeyFrameIndexHeader& head, const KeyFrameIndex* entries, BYTE* pBuf, DWORD* pSize) {
    if (!pSize)
        return 0;
    const size_t n = entries ? entries->size() : 0;
    const uint64_t size = BlockSize(n);
    // Such a size does not fit the DWORD result, so 0 is reported.
    if (size > UINT32_MAX) {
        *pSize = 0;
        return 0;
    }
    // Saved before *pSize is overwritten with the needed size.
    const DWORD capacity = *pSize;
    *pSize = static_cast<DWORD>(size);
    if (!pBuf || capacity < size)
        return 0;
    const uint32_t words[5] = {head.nBeginTime, head.nEndTime, head.nTotalFrames, head.nHeadOffset, head.nFormatType};
    for (int k = 0; k < 5; ++k)
        PutLe32(pBuf + 4 * k, words[k]);
    BYTE* p = pBuf + kHeaderSize;
    for (size_t i = 0; i < n; ++i, p += kEntrySize) {
        const KeyFrameEntry& e = (*entries)[i];
        const uint32_t w[5] = {static_cast<uint32_t>(e.nFilePos), e.nFrameSize, e.nFrameNum, e.nFrameRate, e.nTime};
        for (int k = 0; k < 5; ++k)
            PutLe32(p + 4 * k, w[k]);
    }
    return 1;
}

std::optional<IndexSnapshot> Read(const BYTE* pBuf, uint64_t nSize) {
    if (!pBuf || nSize < kMinImport)
        return std::nullopt;
    IndexSnapshot x;
    x.nBeginTime = Le32(pBuf);
    x.nEndTime = Le32(pBuf + 4);
    x.nTotalFrames = Le32(pBuf + 8);
    x.nHeadOffset = Le32(pBuf + 12);
    x.nFormatType = Le32(pBuf + 16);
    if (x.nFormatType >= kFormatTypeCount)
        return std::nullopt;
    // Rounds down: 65 bytes hold two entries, and the last 5 bytes are ignored.
    const uint64_t count = (nSize - kHeaderSize) / kEntrySize;
    try {
        x.entries.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    uint64_t high = 0;
    uint32_t last = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const BYTE* p = pBuf + kHeaderSize + i * kEntrySize;
        KeyFrameEntry& e = x.entries[static_cast<size_t>(i)];
        const uint32_t low = Le32(p);
        // Low words 0xFFFFFF00 and then 0x00000100 give 0x100000100 for the second entry. This
        // relies on entries in file order, less than 4 GiB apart.
        if (i > 0 && low < last)
            high += uint64_t{1} << 32;
        last = low;
        e.nFilePos = high | low;
        e.nFrameSize = Le32(p + 4);
        e.nFrameNum = Le32(p + 8);
        e.nFrameRate = Le32(p + 12);
        e.nTime = Le32(p + 16);
    }
    return x;
}

}  // namespace indexblock
