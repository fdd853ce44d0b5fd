/*
 * Answers frame, time and byte-position queries on a key-frame index by finding the pair of
 * entries that encloses a value. Seal converts the packed times to calendar times once; the
 * helpers at the top read that table, or convert on the spot when it is absent, so the queries
 * above them need not know which case holds. Seal changes the index without a lock, so it must
 * finish before other threads read it.
 */
#include "key_frame_index.h"

#include <algorithm>
#include <new>

namespace keyindex {
namespace {
uint32_t FrameKey(const KeyFrameEntry& e) { return e.nFrameNum; }

// The two extra elements are the begin and end times, which CalendarOf's neighbours read just past
// the entries.
bool Sealed(const IndexSnapshot& x) { return x.calendar.size() == x.entries.size() + 2; }

// Calendar times of entry i, of the begin time and of the end time.
time_t CalendarOf(const IndexSnapshot& x, size_t i) {
    return Sealed(x) ? x.calendar[i] : PackedTimeToCalendar(x.entries[i].nTime);
}
time_t BeginCalendar(const IndexSnapshot& x) {
    return Sealed(x) ? x.calendar[x.entries.size()] : PackedTimeToCalendar(x.nBeginTime);
}
time_t EndCalendar(const IndexSnapshot& x) {
    return Sealed(x) ? x.calendar[x.entries.size() + 1] : PackedTimeToCalendar(x.nEndTime);
}

// Seconds of entry i from the begin time, and the whole length.
uint32_t EntrySeconds(const IndexSnapshot& x, size_t i) {
    return CalendarDifference(CalendarOf(x, i), BeginCalendar(x));
}
uint32_t LengthSeconds(const IndexSnapshot& x) { return CalendarDifference(EndCalendar(x), BeginCalendar(x)); }
uint64_t EntryMs(const IndexSnapshot& x, size_t i) { return uint64_t{EntrySeconds(x, i)} * 1000u; }
}  // namespace

void Seal(IndexSnapshot& x) {
    std::vector<time_t> calendar;
    try {
        // Reserving the full size inside the try means that the push_backs below never need to
        // allocate.
        calendar.reserve(x.entries.size() + 2);
    } catch (const std::bad_alloc&) {
        return;  // the queries convert as they go
    }
    for (const KeyFrameEntry& e : x.entries)
        calendar.push_back(PackedTimeToCalendar(e.nTime));
    calendar.push_back(PackedTimeToCalendar(x.nBeginTime));
    calendar.push_back(PackedTimeToCalendar(x.nEndTime));
    // Stored only when complete, so Sealed cannot take a half-filled table for a usable one.
    x.calendar = std::move(calendar);
}

Found AtOrBefore(const IndexSnapshot& x, uint32_t nValue, uint32_t nType, size_t* pIndex, bool* pEnclosed) {
    if (nType == QL_BY_FRAMENUM) {
        if (nValue > x.nTotalFrames)
            return Found::kNone;
        *pIndex = FindEnclosingEntry(x.entries, nValue, FrameKey, pEnclosed);
        return Found::kEntry;
    }
    if (nType == QL_BY_FRAMETIME) {
        // The key function works out an entry's index from its address, so it must be given
        // references into x.entries itself, not copies.
        const KeyFrameEntry* first = x.entries.data();
        *pIndex = FindEnclosingEntry(
            x.entries, nValue, [&](const KeyFrameEntry& e) { return EntryMs(x, size_t(&e - first)); }, pEnclosed);
        return Found::kEntry;
    }
    return Found::kOtherType;
}

Found After(const IndexSnapshot& x, uint32_t nValue, uint32_t nType, size_t* pIndex) {
    size_t i = 0;
    bool enclosed = false;
    Found f = AtOrBefore(x, nValue, nType, &i, &enclosed);
    if (f != Found::kEntry)
        return f;
    // Without an enclosing pair, i is the last entry and i + 1 would lie past the end. With key
    // frames 0, 25 and 50, frame 30 gives entry 2, but frame 50 gives kNone.
    if (!enclosed)
        return Found::kNone;
    *pIndex = i + 1;
    return Found::kEntry;
}

KeyFramePos ToKeyFramePos(const IndexSnapshot& x, size_t i) {
    const KeyFrameEntry& e = x.entries[i];
    KeyFramePos pos{};
    pos.nFilePos = static_cast<DWORD>(e.nFilePos);
    pos.nFrameNum = e.nFrameNum;
    // 4,294,967 seconds is the last whole second whose milliseconds fit in 32 bits; later entries
    // get UINT32_MAX.
    pos.nFrameTime = static_cast<DWORD>(std::min<uint64_t>(EntryMs(x, i), UINT32_MAX));
    return pos;
}

uint32_t TimeOfFrame(const IndexSnapshot& x, uint32_t nValue) {
    const KeyFrameIndex& v = x.entries;
    size_t i = FindEnclosingEntry(v, nValue, FrameKey);
    if (i + 1 >= v.size())
        return LengthSeconds(x);
    // Enclosed: nFrameNum(i) <= nValue < nFrameNum(i + 1), so the span of
    // frames is not 0; the product is 64-bit.
    const uint64_t seconds = CalendarDifference(CalendarOf(x, i + 1), CalendarOf(x, i));
    const uint64_t into = uint64_t{nValue} - v[i].nFrameNum;
    const uint64_t frames = uint64_t{v[i + 1].nFrameNum} - v[i].nFrameNum;
    // Multiplying before dividing keeps the fraction: between frame 100 at 10 s and frame 150 at
    // 14 s, frame 125 gives 10 + 25 * 4 / 50 = 12. The division rounds down.
    const uint64_t t = EntrySeconds(x, i) + into * seconds / frames;
    return static_cast<uint32_t>(std::min<uint64_t>(t, UINT32_MAX));
}

uint32_t TimeAtPosition(const IndexSnapshot& x, int64_t pos) {
    const KeyFrameIndex& v = x.entries;
    const uint64_t p = pos < 0 ? 0 : static_cast<uint64_t>(pos);
    size_t i = FindEnclosingEntry(v, p, [](const KeyFrameEntry& e) { return e.nFilePos; });
    // Unlike TimeOfFrame this does not interpolate: a position between two key frames gets the
    // time of the earlier one.
    return i + 1 >= v.size() ? LengthSeconds(x) : EntrySeconds(x, i);
}

}  // namespace keyindex
