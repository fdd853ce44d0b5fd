#include "fuzz/video_probes_harness.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "bit_reader.h"
#include "video_probes.h"

namespace {
constexpr int kUnset = -12345;

void Check(bool ok) {
    if (!ok)
        std::abort();
}
}  // namespace

void RunVideoProbesHarness(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    const int which = data[0] & 3;
    const size_t n = size - 1;
    // An exact-size copy, so that a read past the bytes is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
    if (n)
        std::memcpy(bytes.get(), data + 1, n);
    int w = kUnset, h = kUnset;
    switch (which) {
    case 0: {
        const int r = probe_video_size(bytes.get(), n, &w, &h);
        Check(r == 0 || r == -1);
        // Cropping takes the size off the macroblock grid.
        if (r == 0)
            Check(w > 0 && h > 0);
        break;
    }
    case 1: {
        const int r = h264_probe_sps(bytes.get(), n, &w, &h);
        Check(r == 1 || r == -1);
        if (r == 1)
            Check(w > 0 && h > 0);
        else
            Check(w == kUnset && h == kUnset);
        break;
    }
    case 2: {
        const int r = mpeg4_probe_vol(bytes.get(), n, &w, &h);
        Check(r == 0 || r == -1);
        if (r == 0)
            Check(w >= 0 && w < 8192 && h >= 0 && h < 8192);
        else
            Check(w == kUnset && h == kUnset);
        break;
    }
    default: {
        BitReader r(bytes.get(), n, true);
        // Each code takes at least one bit, so the reader ends within 8n + 1 codes.
        size_t codes = 0;
        while (!r.Failed()) {
            r.Se();
            Check(++codes <= 8 * n + 1);
        }
        Check(r.AtEnd() && r.BytePos() <= n);
        break;
    }
    }
}
