#pragma once

#include <cstdint>
#include <vector>

#include "packed_time.h"

// One key frame of a file's index. Positions are 64-bit here so that files of
// 4 GiB and more seek correctly; the exported index block keeps 32 bits.
struct KeyFrameEntry {
    uint64_t nFilePos = 0;  // start of the frame or record
    uint32_t nFrameSize = 0;
    uint32_t nFrameNum = 0;   // frame number from the start of the file
    uint32_t nFrameRate = 0;  // 0 where the format carries none
    PackedTime nTime = 0;
};

// The key-frame index, ordered by file position.
using KeyFrameIndex = std::vector<KeyFrameEntry>;

// The enclosing search of the index queries: the first i in 0..n-2 with
// key(i) <= value < key(i+1), else n - 1. *pEnclosed tells which it was.
// Keys are compared as unsigned 64-bit values (millisecond keys outgrow 32
// bits). The index must not be empty.
template <typename KeyFn>
size_t FindEnclosingEntry(const KeyFrameIndex& index, uint64_t value, KeyFn key, bool* pEnclosed = nullptr) {
    // Each key is taken once: it is the upper bound of one pair and the
    // lower bound of the next.
    uint64_t next = index.empty() ? 0 : uint64_t(key(index[0]));
    for (size_t i = 0; i + 1 < index.size(); ++i) {
        const uint64_t here = next;
        next = uint64_t(key(index[i + 1]));
        if (here <= value && value < next) {
            if (pEnclosed)
                *pEnclosed = true;
            return i;
        }
    }
    if (pEnclosed)
        *pEnclosed = false;
    return index.size() - 1;
}
