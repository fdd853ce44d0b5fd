#pragma once

#include <cstdint>

#include "key_frame_index.h"
#include "qlplayer.h"

class File64;

// The motion-detection search: the key frames of an indexed FD or FC file
// whose I-frame is followed by a motion grid record (one motion level per
// 16 x 16 cell) are searched for a cell of the host's rectangle at or above
// the threshold.
namespace motion {

// The grid bytes a search reads per key frame; cells beyond them count as
// no motion.
constexpr uint32_t kMaxGrid = 65536;
constexpr uint32_t kMaxThreshold = 255;

struct Settings {
    RECT rc{};                // pixels of the picture
    uint32_t threshold = 0;   // 0..255
    uint32_t firstFrame = 0;  // key frames bounding the search
    uint32_t lastFrame = 0;
};

// Cells x0..x1-1 by y0..y1-1 that a rectangle of pixels covers, in 64 bits
// so that no bound of a 32-bit rectangle overflows; not yet clipped to a grid.
struct CellSpan {
    int64_t x0, x1, y0, y1;
};
CellSpan CellsOf(const RECT& rc);

// The key-frame range of SetMDRange: the key frame at or before nBegin and
// the one after nEnd. A begin that finds none gives the first entry's frame;
// an end that finds none the last entry's.
void RangeOf(const IndexSnapshot& x, uint32_t nBegin, uint32_t nEnd, uint32_t nType, uint32_t* pFirst, uint32_t* pLast);

// Backwards (dwDirection 0) or forwards from nFrame within the range, the
// frame number of the first key frame with a hit, its level in *pValue; 0
// when none, on a short read or a missing grid record. The file is the
// search's own handle.
uint32_t Search(const File64& file, const IndexSnapshot& x, const Settings& s, uint32_t dwDirection, uint32_t nFrame,
                uint32_t* pValue);

}  // namespace motion
