#include "fuzz/decsps_harness.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "p3gpp/h264_order.h"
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
    const std::vector<h264::NalUnit> units = h264::SplitAnnexB(bytes.get(), size);
    for (const h264::NalUnit& u : units) {
        if (u.data < bytes.get() || u.size == 0 || u.data + u.size > bytes.get() + size)
            std::abort();
    }
    // The picture order of the bytes as one frame, then of each unit as a
    // frame of its own (the parameter sets of the earlier ones kept).
    h264::OrderCounter order;
    h264::FrameOrder frame;
    order.Frame(bytes.get(), size, &frame);
    for (const h264::NalUnit& u : units) {
        const uint8_t* start = u.data - 3;  // behind its start code
        order.Frame(start, u.size + 3, &frame);
        const h264::SpsInfo* sps = order.CurrentSps();
        if (sps && (sps->id > 31 || sps->reorderFrames > 16 || sps->frameNumBits > 16 || sps->pocLsbBits > 16))
            std::abort();
    }
}
