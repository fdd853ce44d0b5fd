#include "fuzz/decsps_harness.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "p3gpp/h264_sps.h"

namespace {
void Check(bool found, int w, int h) {
    if (found && (w <= 0 || h <= 0 || w > 16384 || h > 32768))
        std::abort();
}
}  // namespace

void RunDecspsHarness(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    int w = 0, h = 0;
    bool found = h264::FindSpsSize(bytes.get(), size, &w, &h);
    Check(found, w, h);
    w = h = 0;
    found = h264::ParseSpsSize(bytes.get(), size, &w, &h);
    Check(found, w, h);
    for (const h264::NalUnit& u : h264::SplitAnnexB(bytes.get(), size)) {
        if (u.data < bytes.get() || u.size == 0 || u.data + u.size > bytes.get() + size)
            std::abort();
    }
}
