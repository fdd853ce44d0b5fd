/*
 * Cuts an Annex B byte stream into units and parses a sequence parameter set bit by bit. FindSps
 * hands the type 7 units of SplitAnnexB to ParseSps until one parses; the size functions wrap
 * these two. Fields carry no tags or offsets, so even an unwanted one must be read in its turn, or
 * everything behind it is misread. Results gather in a local SpsInfo copied out at the end, so a
 * failed parse leaves the caller's struct untouched.
 */
#include "p3gpp/h264_sps.h"

#include "bit_reader.h"

namespace h264 {

namespace {
constexpr int kSpsType = 7;
constexpr uint32_t kMaxMbs = 1024;  // 16,384 pixels a side

// Only these profiles carry the chroma format, bit depths and scaling lists; a wrong answer here
// shifts every later field.
bool HighProfile(uint32_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

void SkipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && !r.Failed(); ++j) {
        // Once next is 0 the list has no more codes and the rest repeats last. A first delta of -8
        // gives (8 - 8 + 256) % 256 = 0, so that list takes a single code.
        if (next != 0)
            next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

void SkipHrd(BitReader& r) {
    const uint32_t count = r.Ue() + 1;
    if (count > 32) {
        // The failed reader also keeps ReadUsability from storing a reorder count, while timing
        // stored earlier stays.
        r.Skip(UINT64_MAX);  // more than a parameter set may hold: the reader fails
        return;
    }
    r.Read(8);  // bit rate and buffer size scales
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        r.Ue();
        r.Ue();
        r.Bit();
    }
    r.Read(20);  // delay and length fields
}

// The video usability information, behind the frame cropping of the
// parameter set: its timing and its bitstream restriction.
void ReadUsability(BitReader& r, SpsInfo* pInfo) {
    constexpr uint32_t kExtendedSar = 255;
    if (!r.Bit())
        return;  // no usability information
    // The value 255 announces an explicit ratio, two 16-bit numbers; other values index a table
    // and add no bits.
    if (r.Bit() && r.Read(8) == kExtendedSar)
        r.Read(32);  // sample aspect ratio
    if (r.Bit())
        r.Bit();  // overscan appropriate
    if (r.Bit()) {
        r.Read(4);  // video format, full range
        if (r.Bit())
            r.Read(24);  // colour primaries, transfer, matrix
    }
    if (r.Bit()) {
        r.Ue();  // chroma sample locations
        r.Ue();
    }
    if (r.Bit()) {
        const uint32_t units = r.Read(32);
        const uint32_t scale = r.Read(32);
        if (r.Failed())
            return;
        // Both must be non-zero to give a usable duration: 1 and 50 mean 2 * 1 / 50 = 0.04 seconds
        // a frame.
        if (units != 0 && scale != 0) {
            pInfo->unitsInTick = units;
            pInfo->timeScale = scale;
        }
        r.Bit();  // fixed frame rate
    }
    const bool nalHrd = r.Bit();
    if (nalHrd)
        SkipHrd(r);
    const bool vclHrd = r.Bit();
    if (vclHrd)
        SkipHrd(r);
    // This bit is present once, when either of the two HRD blocks was.
    if (nalHrd || vclHrd)
        r.Bit();  // low delay
    r.Bit();      // picture structure present
    if (!r.Bit())
        return;
    r.Bit();  // motion vectors over picture boundaries
    for (int i = 0; i < 4; ++i)
        r.Ue();  // bytes per picture, bits per macroblock, vector lengths
    const uint32_t reorder = r.Ue();
    const uint32_t buffering = r.Ue();
    if (!r.Failed() && reorder <= 16 && buffering <= 16)
        pInfo->reorderFrames = int(reorder);
}
}  // namespace

// The units point into p, which must outlive them. Bytes before the first start code are dropped,
// and no unit is empty, so Type() can read its header byte.
std::vector<NalUnit> SplitAnnexB(const uint8_t* p, size_t n) {
    std::vector<NalUnit> units;
    size_t start = SIZE_MAX;
    size_t i = 0;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                // In 67 AA 00 00 00 01 the code is found at the second zero; stepping back over
                // the first leaves 67 AA. No payload is lost, as a unit's own last byte is never
                // zero.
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

bool ParseSps(const uint8_t* unit, size_t n, SpsInfo* pInfo) {
    // Header, profile, constraint flags and level take four bytes; the check also keeps n - 1 from
    // wrapping.
    if (n < 4 || (unit[0] & 0x1F) != kSpsType)
        return false;
    BitReader r(unit + 1, n - 1, /*unescape=*/true);
    SpsInfo info;
    info.profile = r.Read(8);
    r.Read(16);  // constraint flags, level
    info.id = r.Ue();
    // OrderCounter indexes its 32 sets with this id.
    if (info.id > 31)
        return false;
    // Profiles without the field are 4:2:0.
    uint32_t chromaFormat = 1;
    if (HighProfile(info.profile)) {
        chromaFormat = r.Ue();
        if (chromaFormat > 3)
            return false;
        if (chromaFormat == 3)
            info.separatePlanes = r.Bit();
        if (r.Ue() > 6 || r.Ue() > 6)  // bit depths
            return false;
        r.Bit();  // transform bypass
        if (r.Bit()) {
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.Failed(); ++i) {
                if (r.Bit())
                    SkipScalingList(r, i < 6 ? 16 : 64);
            }
        }
    }
    const uint32_t frameNumBits = r.Ue() + 4;
    if (frameNumBits > 16)
        return false;
    info.frameNumBits = int(frameNumBits);
    info.pocType = r.Ue();
    if (info.pocType == 0) {
        const uint32_t lsbBits = r.Ue() + 4;
        if (lsbBits > 16)
            return false;
        info.pocLsbBits = int(lsbBits);
    } else if (info.pocType == 1) {
        // Type 1 values are dropped, but must be consumed to reach the picture size.
        r.Bit();
        r.Se();
        r.Se();
        const uint32_t cycle = r.Ue();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && !r.Failed(); ++i)
            r.Se();
    } else if (info.pocType != 2) {
        return false;
    }
    r.Ue();   // reference frames
    r.Bit();  // gaps in frame numbers
    const uint32_t widthMbs = r.Ue() + 1;
    const uint32_t heightUnits = r.Ue() + 1;
    info.frameMbsOnly = r.Bit();
    if (!info.frameMbsOnly)
        r.Bit();
    r.Bit();  // direct 8x8 inference
    uint32_t crop[4] = {};
    if (r.Bit()) {
        for (uint32_t& c : crop)
            c = r.Ue();
    }
    if (r.Failed() || widthMbs > kMaxMbs || heightUnits > kMaxMbs)
        return false;
    const uint32_t arrayType = info.separatePlanes ? 0 : chromaFormat;
    const int64_t unitX = arrayType == 0 || arrayType == 3 ? 1 : 2;
    // Cropping counts in chroma rows, doubled when fields are allowed. For 4:2:0 frames, 68 units
    // and a bottom crop of 4 give 1088 - 2 * 4 = 1080.
    const int64_t unitY = (arrayType == 1 ? 2 : 1) * (info.frameMbsOnly ? 1 : 2);
    const int64_t width = int64_t(widthMbs) * 16 - unitX * (int64_t(crop[0]) + crop[1]);
    const int64_t height = int64_t(heightUnits) * 16 * (info.frameMbsOnly ? 1 : 2) -
                           unitY * (int64_t(crop[2]) + crop[3]);
    if (width <= 0 || height <= 0)
        return false;
    info.width = int(width);
    info.height = int(height);
    // Runs last and returns nothing, so damaged usability data cannot reject a set whose size is
    // known.
    ReadUsability(r, &info);
    *pInfo = info;
    return true;
}

bool ParseSpsSize(const uint8_t* unit, size_t n, int* pWidth, int* pHeight) {
    SpsInfo info;
    if (!ParseSps(unit, n, &info))
        return false;
    *pWidth = info.width;
    *pHeight = info.height;
    return true;
}

// A type 7 unit that fails to parse is passed over, and a later one may still serve.
bool FindSps(const uint8_t* p, size_t n, SpsInfo* pInfo) {
    for (const NalUnit& u : SplitAnnexB(p, n)) {
        if (u.Type() == kSpsType && ParseSps(u.data, u.size, pInfo))
            return true;
    }
    return false;
}

bool FindSpsSize(const uint8_t* p, size_t n, int* pWidth, int* pHeight) {
    SpsInfo info;
    if (!FindSps(p, n, &info))
        return false;
    *pWidth = info.width;
    *pHeight = info.height;
    return true;
}

}  // namespace h264
