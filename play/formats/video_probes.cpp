#include "video_probes.h"

#include <climits>

#include "bit_reader.h"

namespace {

// A picture-order-count cycle longer than this is not H.264.
constexpr uint32_t kMaxPocCycle = 255;

bool SkipScalingList(BitReader& r, int entries) {
    if (!r.Bit())
        return !r.Failed();
    int last = 8, next = 8;
    for (int j = 0; j < entries && next != 0; ++j) {
        next = (last + r.Se()) & 0xFF;
        if (r.Failed())
            return false;
        if (j == 0 && next == 0)
            break;
        if (next != 0)
            last = next;
    }
    return !r.Failed();
}

bool HasChromaFields(uint32_t profile) {
    // The High profiles and the 4:4:4 intra profile (44) carry the chroma
    // format, bit depths and scaling matrices.
    return profile >= 100 || profile == 44;
}

// Number of bits of fixed_vop_time_increment: enough for resolution - 1, at
// least one.
int TimeIncrementBits(uint32_t resolution) {
    int bits = 0;
    for (uint32_t v = resolution ? resolution - 1 : 0; v; v >>= 1)
        ++bits;
    return bits ? bits : 1;
}

int ProbeVol(BitReader& r, int* width, int* height) {
    r.Skip(33);  // start code and random_accessible_vol
    const uint32_t typeIndication = r.Read(8);
    if (typeIndication != 0 && typeIndication != 1 && typeIndication != 3 && typeIndication != 4)
        return -1;
    uint32_t version = 1;
    if (r.Bit()) {
        version = r.Read(4);
        r.Skip(3);
    }
    if (r.Read(4) == 15)  // aspect_ratio_info: extended PAR
        r.Skip(16);
    if (r.Bit()) {  // vol_control_parameters
        r.Skip(3);  // chroma_format, low_delay
        if (r.Bit())
            r.Skip(79);  // vbv_parameters
    }
    const uint32_t shape = r.Read(2);
    if (shape == 3 && version != 1)
        r.Skip(4);
    r.Skip(1);
    const uint32_t resolution = r.Read(16);
    r.Skip(1);
    if (r.Bit())  // fixed_vop_rate
        r.Skip(static_cast<uint64_t>(TimeIncrementBits(resolution)));
    if (shape == 0) {
        r.Skip(1);
        const int w = static_cast<int>(r.Read(13));
        r.Skip(1);
        const int h = static_cast<int>(r.Read(13));
        if (r.Failed())
            return -1;
        *width = w;
        *height = h;
        return 0;
    }
    if (shape == 2) {
        if (version != 1 && r.Bit())
            return -1;
        r.Skip(1);
        return 1;  // not a size: go on with the next header
    }
    return -1;
}

}  // namespace

int h264_probe_sps(const uint8_t* buf, size_t len, int* width, int* height) {
    if (!buf || !width || !height || len <= 4)
        return -1;
    BitReader r(buf + 4, len - 4, true);
    const uint32_t profile = r.Read(8);
    r.Skip(16);
    r.Ue();               // seq_parameter_set_id
    uint32_t chroma = 1;  // 4:2:0 unless the profile says otherwise
    if (HasChromaFields(profile)) {
        chroma = r.Ue();
        if (chroma == 3)
            r.Skip(1);
        r.Ue();
        r.Ue();
        r.Skip(1);
        if (r.Bit()) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (!SkipScalingList(r, i < 6 ? 16 : 64))
                    return -1;
        }
    }
    r.Ue();  // log2_max_frame_num_minus4
    const uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Skip(1);
        r.Se();
        r.Se();
        const uint32_t cycle = r.Ue();
        if (cycle > kMaxPocCycle)
            return -1;
        for (uint32_t i = 0; i < cycle && !r.Failed(); ++i)
            r.Se();
    } else if (pocType > 2) {
        return -1;
    }
    r.Ue();  // max_num_ref_frames
    r.Skip(1);
    int64_t w = (static_cast<int64_t>(r.Ue()) + 1) * 16;
    int64_t h = (static_cast<int64_t>(r.Ue()) + 1) * 16;
    // Map units are macroblock pairs when fields may be coded.
    const uint32_t frameMbsOnly = r.Bit();
    if (!frameMbsOnly)
        h *= 2;
    if (!frameMbsOnly)
        r.Skip(1);  // mb_adaptive_frame_field_flag
    r.Skip(1);      // direct_8x8_inference_flag
    if (r.Bit()) {
        // Crop offsets count chroma samples (luma samples without chroma),
        // and field pairs of rows when fields may be coded.
        const uint64_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
        const uint64_t stepX = chroma == 1 || chroma == 2 ? 2 : 1;
        const uint64_t stepY = (frameMbsOnly ? 1 : 2) * (chroma == 1 ? 2 : 1);
        const uint64_t cropX = (left + right) * stepX, cropY = (top + bottom) * stepY;
        // A rectangle that leaves no picture: libavcodec refuses the set.
        if (cropX >= uint64_t(w) || cropY >= uint64_t(h))
            return -1;
        w -= static_cast<int64_t>(cropX);
        h -= static_cast<int64_t>(cropY);
    }
    if (r.Failed() || w > INT_MAX || h > INT_MAX)
        return -1;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return 1;
}

int mpeg4_probe_vol(const uint8_t* buf, size_t len, int* width, int* height) {
    if (!buf || !width || !height)
        return -1;
    BitReader r(buf, len);
    while (true) {
        r.Align();
        uint32_t code = 0;
        if (!r.Peek(32, &code))
            return -1;
        if (code == 0x1B0) {
            r.Skip(40);
        } else if (code == 0x1B5) {
            r.Skip(32);
            if (r.Bit())
                r.Skip(7);  // visual_object_verid, priority
            if (r.Read(4) != 1)
                return -1;  // not a video object
            if (r.Bit()) {  // video_signal_type
                r.Skip(4);
                if (r.Bit())
                    r.Skip(24);
            }
        } else if (code >= 0x120 && code <= 0x12F) {
            const int result = ProbeVol(r, width, height);
            if (result <= 0)
                return result;
        } else if (code == 0x1B3) {
            r.Skip(52);
        } else if (code == 0x1B2) {
            r.Skip(48);
        } else if (code == 0x1B6) {
            return -1;
        } else {
            r.Skip(32);  // video object, sequence end, user data: the code alone
        }
        if (r.AtEnd())
            return -1;
    }
}

int probe_video_header(const uint8_t* buf, size_t len, int* width, int* height) {
    if (!buf || !width || !height || len < 12)
        return -1;
    for (size_t i = 0; i + 4 < len; ++i) {
        if (buf[i] != 0 || buf[i + 1] != 0 || buf[i + 2] != 1)
            continue;
        int result = -1;
        if (buf[i + 3] == 0xB0)
            result = mpeg4_probe_vol(buf + i, len - i, width, height);
        else if ((buf[i + 3] & 0x1F) == 7)
            result = h264_probe_sps(buf + i, len - i, width, height);
        if (result >= 0)
            return result;
    }
    return -1;
}

int probe_video_size(const uint8_t* buf, size_t len, int* width, int* height) {
    return probe_video_header(buf, len, width, height) == 1 ? 0 : -1;
}
