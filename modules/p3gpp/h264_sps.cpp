#include "p3gpp/h264_sps.h"

namespace h264 {

namespace {
constexpr int kSpsType = 7;
constexpr uint32_t kMaxMbs = 1024;  // 16,384 pixels a side

bool HighProfile(uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

void SkipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && r.Ok(); ++j) {
        if (next != 0)
            next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}
}  // namespace

uint32_t BitReader::Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (m_pos >= m_bits) {
            m_ok = false;
            return 0;
        }
        v = v << 1 | ((m_p[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
        ++m_pos;
    }
    return v;
}

uint32_t BitReader::Ue() {
    int zeros = 0;
    while (m_ok && Bits(1) == 0) {
        if (++zeros > 31) {
            m_ok = false;
            return 0;
        }
    }
    if (!m_ok)
        return 0;
    const uint64_t v = (uint64_t(1) << zeros) - 1 + Bits(zeros);
    return v > 0xFFFFFFFFu ? (m_ok = false, 0u) : uint32_t(v);
}

int32_t BitReader::Se() {
    const uint32_t k = Ue();
    return (k & 1) ? int32_t((uint64_t(k) + 1) / 2) : -int32_t(k / 2);
}

std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

std::vector<NalUnit> SplitAnnexB(const uint8_t* p, size_t n) {
    std::vector<NalUnit> units;
    size_t start = SIZE_MAX;
    size_t i = 0;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && p[end - 1] == 0)
                    --end;  // the zero of a four-byte start code, trailing zeros
                if (end > start)
                    units.push_back({p + start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < n)
        units.push_back({p + start, n - start});
    return units;
}

bool ParseSpsSize(const uint8_t* unit, size_t n, int* pWidth, int* pHeight) {
    if (n < 4 || (unit[0] & 0x1F) != kSpsType)
        return false;
    const std::vector<uint8_t> rbsp = Unescape(unit + 1, n - 1);
    BitReader r(rbsp.data(), rbsp.size());
    const uint32_t profile = r.Bits(8);
    r.Bits(16);  // constraint flags, level
    if (r.Ue() > 31)
        return false;
    uint32_t chromaFormat = 1;
    bool separatePlanes = false;
    if (HighProfile(profile)) {
        chromaFormat = r.Ue();
        if (chromaFormat > 3)
            return false;
        if (chromaFormat == 3)
            separatePlanes = r.Flag();
        if (r.Ue() > 6 || r.Ue() > 6)  // bit depths
            return false;
        r.Flag();  // transform bypass
        if (r.Flag()) {
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && r.Ok(); ++i) {
                if (r.Flag())
                    SkipScalingList(r, i < 6 ? 16 : 64);
            }
        }
    }
    if (r.Ue() > 12)  // frame number bits
        return false;
    const uint32_t pocType = r.Ue();
    if (pocType == 0) {
        if (r.Ue() > 12)
            return false;
    } else if (pocType == 1) {
        r.Flag();
        r.Se();
        r.Se();
        const uint32_t cycle = r.Ue();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && r.Ok(); ++i)
            r.Se();
    } else if (pocType != 2) {
        return false;
    }
    r.Ue();    // reference frames
    r.Flag();  // gaps in frame numbers
    const uint32_t widthMbs = r.Ue() + 1;
    const uint32_t heightUnits = r.Ue() + 1;
    const bool frameMbsOnly = r.Flag();
    if (!frameMbsOnly)
        r.Flag();
    r.Flag();  // direct 8x8 inference
    uint32_t crop[4] = {};
    if (r.Flag()) {
        for (uint32_t& c : crop)
            c = r.Ue();
    }
    if (!r.Ok() || widthMbs > kMaxMbs || heightUnits > kMaxMbs)
        return false;
    const uint32_t arrayType = separatePlanes ? 0 : chromaFormat;
    const int64_t unitX = arrayType == 0 || arrayType == 3 ? 1 : 2;
    const int64_t unitY = (arrayType == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    const int64_t width = int64_t(widthMbs) * 16 - unitX * (int64_t(crop[0]) + crop[1]);
    const int64_t height = int64_t(heightUnits) * 16 * (frameMbsOnly ? 1 : 2) - unitY * (int64_t(crop[2]) + crop[3]);
    if (width <= 0 || height <= 0)
        return false;
    *pWidth = int(width);
    *pHeight = int(height);
    return true;
}

bool FindSpsSize(const uint8_t* p, size_t n, int* pWidth, int* pHeight) {
    for (const NalUnit& u : SplitAnnexB(p, n)) {
        if (u.Type() == kSpsType && ParseSpsSize(u.data, u.size, pWidth, pHeight))
            return true;
    }
    return false;
}

}  // namespace h264
