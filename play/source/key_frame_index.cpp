#include "key_frame_index.h"

#include <algorithm>

namespace keyindex {
namespace {
uint32_t FrameKey(const KeyFrameEntry& e) { return e.nFrameNum; }
}  // namespace

uint64_t EntryMs(const KeyFrameEntry& e, PackedTime begin) {
    return uint64_t{PackedTimeDifference(e.nTime, begin)} * 1000u;
}

Found AtOrBefore(const IndexSnapshot& x, uint32_t nValue, uint32_t nType, size_t* pIndex, bool* pEnclosed) {
    if (nType == QL_BY_FRAMENUM) {
        if (nValue > x.nTotalFrames)
            return Found::kNone;
        *pIndex = FindEnclosingEntry(x.entries, nValue, FrameKey, pEnclosed);
        return Found::kEntry;
    }
    if (nType == QL_BY_FRAMETIME) {
        const PackedTime begin = x.nBeginTime;
        *pIndex = FindEnclosingEntry(
            x.entries, nValue, [begin](const KeyFrameEntry& e) { return EntryMs(e, begin); }, pEnclosed);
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
    pos.nFrameTime = static_cast<DWORD>(std::min<uint64_t>(EntryMs(e, x.nBeginTime), UINT32_MAX));
    return pos;
}

uint32_t TimeOfFrame(const IndexSnapshot& x, uint32_t nValue) {
    const KeyFrameIndex& v = x.entries;
    size_t i = FindEnclosingEntry(v, nValue, FrameKey);
    if (i + 1 >= v.size())
        return PackedTimeDifference(x.nEndTime, x.nBeginTime);
    // Enclosed: nFrameNum(i) <= nValue < nFrameNum(i + 1), so the span of
    // frames is not 0; the product is 64-bit.
    const uint64_t seconds = PackedTimeDifference(v[i + 1].nTime, v[i].nTime);
    const uint64_t into = uint64_t{nValue} - v[i].nFrameNum;
    const uint64_t frames = uint64_t{v[i + 1].nFrameNum} - v[i].nFrameNum;
    const uint64_t t = PackedTimeDifference(v[i].nTime, x.nBeginTime) + into * seconds / frames;
    return static_cast<uint32_t>(std::min<uint64_t>(t, UINT32_MAX));
}

uint32_t TimeAtPosition(const IndexSnapshot& x, int64_t pos) {
    const KeyFrameIndex& v = x.entries;
    const uint64_t p = pos < 0 ? 0 : static_cast<uint64_t>(pos);
    size_t i = FindEnclosingEntry(v, p, [](const KeyFrameEntry& e) { return e.nFilePos; });
    return i + 1 >= v.size() ? PackedTimeDifference(x.nEndTime, x.nBeginTime)
                             : PackedTimeDifference(v[i].nTime, x.nBeginTime);
}

}  // namespace keyindex
