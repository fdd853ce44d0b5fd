#include "fuzz/still_overlays_harness.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "still_filter.h"
#include "still_processing.h"

namespace {

constexpr int kMaskBytes = 32;
constexpr int kMaxMasks = 64;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The input's bytes in order, zeros after its end.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{U8()} << (8 * i);
        return static_cast<int32_t>(v);
    }
    // n bytes: the rest of the input repeated, or a ramp without any.
    std::vector<BYTE> Fill(size_t n) {
        std::vector<BYTE> out(n);
        const size_t left = m_size - m_at;
        for (size_t i = 0; i < n; ++i)
            out[i] = left ? m_data[m_at + i % left] : static_cast<BYTE>(i * 7);
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct MaskSet {
    bool enable;
    int count, x, y;
};

// A heap copy of exactly the picture's bytes, so a sample past it is caught.
std::unique_ptr<BYTE[]> Copy(const std::vector<BYTE>& v) {
    std::unique_ptr<BYTE[]> p(new BYTE[v.size()]);
    std::memcpy(p.get(), v.data(), v.size());
    return p;
}

}  // namespace

void RunStillOverlaysHarness(const uint8_t* data, size_t size) {
    static const int kBroadcast[5][2] = {{352, 480}, {352, 576}, {640, 480}, {704, 480}, {704, 576}};
    Bytes in(data, size);
    const uint8_t pick = in.U8();
    const uint8_t a = in.U8(), b = in.U8();
    const bool broadcast = (pick & 3) == 3;
    const int w = broadcast ? kBroadcast[a % 5][0] : 1 + a % 48;
    const int h = broadcast ? kBroadcast[a % 5][1] : 1 + b % 48;
    const int mode = static_cast<int8_t>(in.U8());
    MaskSet sets[2];
    for (MaskSet& s : sets)
        s = {(in.U8() & 1) != 0, in.U8(), in.I32(), in.I32()};
    const int rx = in.I32(), ry = in.I32(), rw = in.I32(), rh = in.I32();
    const uint32_t colour = uint32_t{in.U8()} | uint32_t{in.U8()} << 8 | uint32_t{in.U8()} << 16;
    const int32_t enable = in.U8() & 1;
    const std::vector<BYTE> masks = in.Fill(kMaskBytes * kMaxMasks);

    const size_t luma = static_cast<size_t>(w) * h;
    const size_t bytes = luma * 3 / 2;
    const std::vector<BYTE> source = in.Fill(bytes);

    // The field blender alone, at any size: even rows and chroma stay.
    std::unique_ptr<BYTE[]> blended = Copy(source);
    deinterlace_blend(blended.get(), w, h);
    for (int r = 0; r < h; r += 2)
        Check(std::memcmp(blended.get() + size_t(r) * w, source.data() + size_t(r) * w, size_t(w)) == 0);
    Check(std::memcmp(blended.get() + luma, source.data() + luma, bytes - luma) == 0);

    // The still filter into a picture of its own size.
    std::unique_ptr<BYTE[]> filtered(new BYTE[bytes]);
    filter_still(source.data(), filtered.get(), w, h);

    // The still's road: the step of its mode and size, masks, rectangle.
    std::unique_ptr<BYTE[]> pic = Copy(source);
    StillFilter still;
    BYTE* shown = still.Process(pic.get(), w, h, mode);
    Check(shown != nullptr);
    const std::vector<BYTE> before(shown, shown + bytes);
    for (const MaskSet& s : sets) {
        if (!s.enable)
            continue;
        for (int i = 0; i < s.count && i < kMaxMasks; ++i)
            draw_mask_16x16(int64_t{s.x} + 16 * i, s.y, w, h, masks.data() + kMaskBytes * i, shown);
    }
    Check(std::memcmp(shown + luma, before.data() + luma, bytes - luma) == 0);  // masks touch luma only

    const std::vector<BYTE> masked(shown, shown + bytes);
    fill_rect_i420(shown, w, h, rx, ry, rw, rh, colour, enable);
    const bool inside = enable && rx >= 0 && ry >= 0 && rw > 0 && rh > 0 && int64_t{rx} + rw <= w &&
                        int64_t{ry} + rh <= h;
    if (!inside)
        Check(std::memcmp(shown, masked.data(), bytes) == 0);
}
