#include "fuzz/mpeg4_frames_harness.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "globals.h"
#include "own_module.h"
#include "video_probes.h"

namespace {
const int kSizes[4][2] = {{176, 144}, {352, 288}, {704, 576}, {90, 70}};

// xvidcore allocates and clears its pictures for whatever size a sequence
// header announces: one fuzzed 8191 x 8191 header costs more than a
// thousand small inputs. Frames that announce a larger side are passed over;
// cropping and padding are the same at any size above the configured one.
constexpr int kMaxCodedSide = 1024;

bool AnnouncesHugePictures(const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || (p[i + 3] & 0xF0) != 0x20)
            continue;
        int w = 0, h = 0;
        if (mpeg4_probe_vol(p + i, n - i, &w, &h) == 0 && (w > kMaxCodedSide || h > kMaxCodedSide))
            return true;
    }
    return false;
}

// The module is looked for beside a library that lives in the build's
// module folder.
void PlaceModule() { OwnModule::SetPathForTest(QL_FUZZ_MODULE_DIR "/libqlplayer.so"); }
}  // namespace

void RunMpeg4FramesHarness(Mpeg4FramesDecoders& decoders, const uint8_t* data, size_t size) {
    if (size < 1)
        return;
    static const bool placed = (PlaceModule(), true);
    (void)placed;
    const int* wh = kSizes[data[0] & 3];
    g_portManager.port[0].picQuality = (data[0] >> 2) & 1;

    // Each input starts after a break, as a seek leaves the engine's decoder.
    XvidDecoder& d = decoders.bySize[data[0] & 3];
    if (!d.HasInstance()) {
        d.SetPicSize(wh[0], wh[1]);
        if (d.Open(0, nullptr) != 0)
            std::abort();
    } else {
        d.Control(MPEG4_CTL_DISCONTINUITY, 0);
    }
    const size_t layout = static_cast<size_t>(wh[0]) * wh[1] * 3 / 2;
    std::vector<BYTE>& out = decoders.pictures[data[0] & 3];
    out.resize(layout);
    size_t at = 1;
    while (at + 2 <= size) {
        size_t len = data[at] | (data[at + 1] << 8);
        at += 2;
        len = len < size - at ? len : size - at;
        std::unique_ptr<uint8_t[]> frame(new uint8_t[len ? len : 1]);
        if (len)
            std::memcpy(frame.get(), data + at, len);
        at += len;
        if (AnnouncesHugePictures(frame.get(), len))
            continue;
        DecodeOutput o{out.data(), static_cast<int>(layout)};
        const DecodeStatus r = d.Decode({frame.get(), static_cast<int>(len)}, o);
        if (r != DecodeStatus::kOutput && r != DecodeStatus::kNoOutput && r != DecodeStatus::kFailed)
            std::abort();
        // As the engine does after a frame that did not decode.
        if (r == DecodeStatus::kFailed)
            d.Reset();
    }
    // The end of a file gives the pictures held back; a seek drops them.
    if (data[0] & 8) {
        d.DropHeld();
    } else {
        DecodeOutput o{out.data(), static_cast<int>(layout)};
        while (d.Drain(o) == DecodeStatus::kOutput) {
        }
    }
    g_portManager.port[0].picQuality = 0;
}

void RunMpeg4FramesHarness(const uint8_t* data, size_t size) {
    PlaceModule();
    {
        Mpeg4FramesDecoders own;
        RunMpeg4FramesHarness(own, data, size);
    }
    OwnModule::SetPathForTest("");
}
