#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "key_frame_entry.h"
#include "packed_time.h"
#include "qlplayer.h"

// A file's key-frame index as it is published: the entries together with the
// header values the queries read with them. Made once, never changed, shared
// by every reader.
struct IndexSnapshot {
    KeyFrameIndex entries;  // never empty
    PackedTime nBeginTime = 0;
    PackedTime nEndTime = 0;
    uint32_t nTotalFrames = 0;
    uint32_t nHeadOffset = 0;
    uint32_t nFormatType = 0;
    // The calendar times of the entries' times, then of the begin and the
    // end time, as the local time was when Seal made them: the queries
    // compare times by them rather than converting the times again at each
    // comparison. Empty before Seal (or when memory was short): the queries
    // then convert.
    std::vector<time_t> calendar;
};

// The queries over a published index. Time keys are milliseconds from the
// begin time in 64 bits; they would wrap in 32 after about 49.7 days.
namespace keyindex {

// Converts the times of an index once, before it is published.
void Seal(IndexSnapshot& x);

enum class Found { kEntry, kNone, kOtherType };
// The key frame at or before nValue (nType 1 a frame number, 2 milliseconds):
// kEntry with *pIndex, and *pEnclosed when a pair of entries enclosed nValue
// (else *pIndex is the last entry). kNone for a frame number beyond the
// total; kOtherType for any other nType.
Found AtOrBefore(const IndexSnapshot& x, uint32_t nValue, uint32_t nType, size_t* pIndex, bool* pEnclosed);
// The entry after the one at or before nValue; kNone when no pair enclosed
// nValue (there is none after it).
Found After(const IndexSnapshot& x, uint32_t nValue, uint32_t nType, size_t* pIndex);
// The exported record of entry i: positions and times in 32 bits, the
// milliseconds held at their largest value when they do not fit.
KeyFramePos ToKeyFramePos(const IndexSnapshot& x, size_t i);
// Seconds from the begin time to frame nValue, interpolated between the key
// frames enclosing it; the whole length at or after the last entry.
uint32_t TimeOfFrame(const IndexSnapshot& x, uint32_t nValue);
// Seconds from the begin time to the key frame at or before byte pos.
uint32_t TimeAtPosition(const IndexSnapshot& x, int64_t pos);

}  // namespace keyindex
