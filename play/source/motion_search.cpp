/*
 * Finds the next key frame, in either direction, whose motion grid reaches a threshold inside a
 * rectangle. Search turns the pixel rectangle into a span of cells and walks the index entries
 * within the frame range, handing each candidate to Examine, which reads the grid from the file
 * and scans the cells. RangeOf supplies frame bounds taken from the index. The walk relies on
 * entries in ascending frame order, since it stops at the first one outside the range.
 */
#include "motion_search.h"

#include <algorithm>
#include <vector>

#include "fd_fc_layout.h"
#include "file64.h"
#include "file_window.h"

namespace motion {
namespace {

// The shift of a negative value rounds toward minus infinity, as the
// arithmetic shift of the cell bounds does.
int64_t Cell(int64_t px) { return px >> 4; }

// kNoHit lets the search go on to the next key frame; kEnd, for a header that is cut short or a
// missing grid record, stops it with result 0.
enum class Look { kHit, kNoHit, kEnd };

// Examines one key frame: its I-frame header, the grid record behind it and
// the cells of the span that the grid holds.
Look Examine(FileWindow& window, const File64& file, const KeyFrameEntry& e, const CellSpan& span, uint32_t threshold,
             uint32_t* pValue) {
    const int64_t pos = static_cast<int64_t>(e.nFilePos);
    size_t got = 0;
    const uint8_t* h = window.Peek(pos, fdfc::kIFrameHeader, &got);
    if (!h || got < fdfc::kIFrameHeader)
        return Look::kEnd;
    const int64_t across = fdfc::CellsAcross(h);
    const int64_t gridAt = pos + int64_t(fdfc::kIFrameHeader) + fdfc::IFramePayload(h);
    const uint8_t* g = window.Peek(gridAt, fdfc::kGridHeader, &got);
    if (!g || got < fdfc::kGridHeader || !fdfc::IsCode(g, fdfc::kCodeMotionGrid))
        return Look::kEnd;
    // Capping the length taken from the file bounds the allocation below to kMaxGrid bytes.
    const uint32_t length = std::min(fdfc::GridLength(g), kMaxGrid);
    std::vector<uint8_t> grid(length);
    int64_t have = 0;
    while (have < length) {
        int64_t r = file.ReadAt(gridAt + int64_t(fdfc::kGridHeader) + have, grid.data() + have,
                                static_cast<size_t>(length - have));
        // A grid cut short is not an error: the cells read so far are still searched.
        if (r <= 0)
            break;
        have += r;
    }
    // A width of zero would make the row count below divide by zero.
    if (across == 0 || have == 0)
        return Look::kNoHit;
    // Rounds up so that a partial last row counts: 100 bytes at 44 cells across make 3 rows, the
    // last with 12 cells. The check against have in the loop keeps the scan out of the missing 32.
    const int64_t rows = (have + across - 1) / across;
    const int64_t x0 = std::max<int64_t>(span.x0, 0), x1 = std::min(span.x1, across);
    const int64_t y0 = std::max<int64_t>(span.y0, 0), y1 = std::min(span.y1, rows);
    for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t at = y * across + x;
            // The first cell in row order that reaches the threshold wins, so the reported level
            // need not be the highest in the span.
            if (at < have && grid[static_cast<size_t>(at)] >= threshold) {
                *pValue = grid[static_cast<size_t>(at)];
                return Look::kHit;
            }
        }
    }
    return Look::kNoHit;
}

}  // namespace

CellSpan CellsOf(const RECT& rc) {
    // Right and bottom are exclusive, hence the step back before the shift and forward after it: a
    // right edge of 32 ends the span at cell 2, one of 33 at cell 3.
    return {Cell(rc.left), Cell(int64_t{rc.right} - 1) + 1, Cell(rc.top), Cell(int64_t{rc.bottom} - 1) + 1};
}

void RangeOf(const IndexSnapshot& x, uint32_t nBegin, uint32_t nEnd, uint32_t nType, uint32_t* pFirst,
             uint32_t* pLast) {
    // Each call's i is read only when that call returned kEntry. With key frames 0, 25 and 50, a
    // begin and end of frame 30 give the range 25 to 50.
    size_t i = 0;
    bool enclosed = false;
    *pFirst = keyindex::AtOrBefore(x, nBegin, nType, &i, &enclosed) == keyindex::Found::kEntry
                  ? x.entries[i].nFrameNum
                  : x.entries.front().nFrameNum;
    *pLast = keyindex::After(x, nEnd, nType, &i) == keyindex::Found::kEntry ? x.entries[i].nFrameNum
                                                                            : x.entries.back().nFrameNum;
}

uint32_t Search(const File64& file, const IndexSnapshot& x, const Settings& s, uint32_t dwDirection, uint32_t nFrame,
                uint32_t* pValue) {
    // The backward loop starts at v.size() - 1, which would wrap for an empty index.
    if (!pValue || x.entries.empty())
        return 0;
    const CellSpan span = CellsOf(s.rc);
    FileWindow window(file);
    const KeyFrameIndex& v = x.entries;
    auto look = [&](const KeyFrameEntry& e, uint32_t* pFound) {
        Look r = Examine(window, file, e, span, s.threshold, pValue);
        if (r == Look::kHit)
            *pFound = e.nFrameNum;
        return r;
    };
    // Set only on a hit, so when look returns kEnd the loops return this 0.
    uint32_t found = 0;
    if (dwDirection == 0) {
        nFrame = std::min(nFrame, s.lastFrame);
        // The first key frame of the file is never a result going back.
        for (size_t i = v.size() - 1; i >= 1; --i) {
            if (v[i].nFrameNum < s.firstFrame)
                return 0;
            // The comparison is strict, so passing the last result back as nFrame moves on to an
            // earlier key frame instead of finding the same one again.
            if (v[i].nFrameNum < nFrame && look(v[i], &found) != Look::kNoHit)
                return found;
        }
        return 0;
    }
    // The comparison below is strict too, so a key frame at firstFrame itself is not examined
    // going forwards.
    nFrame = std::max(nFrame, s.firstFrame);
    for (const KeyFrameEntry& e : v) {
        if (e.nFrameNum > s.lastFrame)
            return 0;
        if (e.nFrameNum > nFrame && look(e, &found) != Look::kNoHit)
            return found;
    }
    return 0;
}

}  // namespace motion
