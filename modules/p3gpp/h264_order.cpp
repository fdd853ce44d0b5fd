#include "p3gpp/h264_order.h"

#include <algorithm>
#include <cstring>

#include "bit_reader.h"

namespace h264 {

namespace {
constexpr int kSliceType = 1;
constexpr int kIdrType = 5;
constexpr int kSpsType = 7;
constexpr int kPpsType = 8;
// More than the header of any slice up to its picture order count.
constexpr size_t kSliceHeaderBytes = 64;

// The offset just behind the next start code (00 00 01) from `from` on; n
// when none follows.
size_t NextUnit(const uint8_t* p, size_t n, size_t from) {
    while (from + 3 <= n) {
        const void* hit = std::memchr(p + from + 2, 1, n - from - 2);
        if (!hit)
            return n;
        const size_t k = size_t(static_cast<const uint8_t*>(hit) - p);
        if (p[k - 1] == 0 && p[k - 2] == 0)
            return k + 1;
        from = k - 1;
    }
    return n;
}
}  // namespace

struct OrderCounter::Slice {
    const SpsInfo* sps = nullptr;
    bool idr = false;
    int refIdc = 0;
    uint32_t firstMb = 0;
    bool intra = false;
    int64_t frameNum = 0;
    bool field = false;
    bool bottom = false;
    int64_t pocLsb = 0;
    int64_t deltaBottom = 0;
};

OrderCounter::OrderCounter() = default;
OrderCounter::~OrderCounter() = default;

const SpsInfo* OrderCounter::CurrentSps() const { return m_current; }

bool OrderCounter::ReadPps(const uint8_t* unit, size_t n) {
    BitReader r(unit + 1, n - 1, /*unescape=*/true);
    const uint32_t id = r.Ue();
    const uint32_t spsId = r.Ue();
    r.Bit();  // entropy coding mode
    const bool bottomFieldPoc = r.Bit();
    if (r.Failed() || id > 255 || spsId > 31)
        return false;
    m_pps[id] = Pps{true, spsId, bottomFieldPoc};
    return true;
}

bool OrderCounter::ReadSlice(const uint8_t* unit, size_t n, Slice* pSlice) const {
    BitReader r(unit + 1, n - 1, /*unescape=*/true);
    Slice s;
    s.idr = (unit[0] & 0x1F) == kIdrType;
    s.refIdc = (unit[0] >> 5) & 3;
    s.firstMb = r.Ue();
    const uint32_t type = r.Ue();
    const uint32_t ppsId = r.Ue();
    if (r.Failed() || type > 9 || ppsId > 255 || !m_pps[ppsId].known || !m_sps[m_pps[ppsId].spsId])
        return false;
    // Counts of type 1 (cycles of expected offsets, which encoders hardly
    // use) are not followed: their frames have no place.
    if (m_sps[m_pps[ppsId].spsId]->pocType == 1)
        return false;
    s.intra = type % 5 == 2 || type % 5 == 4;
    const Pps& pps = m_pps[ppsId];
    s.sps = m_sps[pps.spsId].get();
    const SpsInfo& sps = *s.sps;
    if (sps.separatePlanes)
        r.Read(2);  // colour plane
    s.frameNum = r.Read(sps.frameNumBits);
    if (!sps.frameMbsOnly) {
        s.field = r.Bit();
        if (s.field)
            s.bottom = r.Bit();
    }
    if (s.idr)
        r.Ue();  // IDR picture id
    if (sps.pocType == 0) {
        s.pocLsb = r.Read(sps.pocLsbBits);
        if (pps.bottomFieldPoc && !s.field)
            s.deltaBottom = r.Se();
    }
    if (r.Failed())
        return false;
    *pSlice = s;
    return true;
}

int64_t OrderCounter::Count(const Slice& s) {
    const SpsInfo& sps = *s.sps;
    int64_t top = 0, bottom = 0;
    if (sps.pocType == 0) {
        if (s.idr) {
            m_prevPocMsb = 0;
            m_prevPocLsb = 0;
        }
        const int64_t maxLsb = int64_t{1} << sps.pocLsbBits;
        int64_t msb = m_prevPocMsb;
        if (s.pocLsb < m_prevPocLsb && m_prevPocLsb - s.pocLsb >= maxLsb / 2)
            msb += maxLsb;
        else if (s.pocLsb > m_prevPocLsb && s.pocLsb - m_prevPocLsb > maxLsb / 2)
            msb -= maxLsb;
        top = msb + s.pocLsb;
        bottom = s.field ? top : top + s.deltaBottom;
        if (s.refIdc != 0) {
            m_prevPocMsb = msb;
            m_prevPocLsb = s.pocLsb;
        }
    } else {
        const int64_t maxFrameNum = int64_t{1} << sps.frameNumBits;
        int64_t offset = 0;
        if (!s.idr)
            offset = m_prevFrameNum > s.frameNum ? m_prevFrameNumOffset + maxFrameNum : m_prevFrameNumOffset;
        top = bottom = s.idr ? 0 : 2 * (offset + s.frameNum) - (s.refIdc == 0 ? 1 : 0);
        m_prevFrameNumOffset = offset;
        m_prevFrameNum = s.frameNum;
    }
    if (s.field)
        return s.bottom ? bottom : top;
    return std::min(top, bottom);
}

bool OrderCounter::Frame(const uint8_t* p, size_t n, FrameOrder* pOut) {
    FrameOrder order;
    bool placed = false;
    bool intra = true;
    // Slice data is not looked through: a slice's header lies in its first
    // bytes, and the frame's first slice is all a frame picture needs.
    for (size_t at = NextUnit(p, n, 0); at < n;) {
        const int type = p[at] & 0x1F;
        if (type == kSliceType || type == kIdrType) {
            Slice s;
            const size_t len = std::min(n - at, kSliceHeaderBytes);
            if (len > 1 && ReadSlice(p + at, len, &s)) {
                intra = intra && s.intra;
                // Each picture begins with its first macroblock; a second
                // field in the same frame only advances the counting.
                if (s.firstMb == 0) {
                    const int64_t poc = Count(s);
                    if (!placed) {
                        order.poc = poc;
                        order.idr = s.idr;
                        order.reference = s.refIdc != 0;
                        m_current = s.sps;
                    } else {
                        order.poc = std::min(order.poc, poc);
                        order.reference = order.reference || s.refIdc != 0;
                    }
                    placed = true;
                    if (!s.field)
                        break;
                }
            }
            at = NextUnit(p, n, at + 1);
            continue;
        }
        const size_t next = NextUnit(p, n, at + 1);
        size_t end = next < n ? next - 3 : n;
        while (end > at && p[end - 1] == 0)
            --end;  // the zero of a four-byte start code, trailing zeros
        if (type == kSpsType) {
            SpsInfo sps;
            if (ParseSps(p + at, end - at, &sps)) {
                const uint32_t id = sps.id;
                m_sps[id] = std::make_unique<SpsInfo>(sps);
                // A new set under the id of the current one replaces it.
                m_current = nullptr;
            }
            order.sps = true;
        } else if (type == kPpsType && end - at > 1) {
            ReadPps(p + at, end - at);
        }
        at = next;
    }
    if (!placed)
        return false;
    order.intra = intra;
    *pOut = order;
    return true;
}

}  // namespace h264
