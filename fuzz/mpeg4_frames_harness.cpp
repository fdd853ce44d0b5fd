#include "fuzz/mpeg4_frames_harness.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "globals.h"
#include "xvid_decoder.h"
#include "own_module.h"

void RunMpeg4FramesHarness(const uint8_t* data, size_t size) {
    if (size < 1)
        return;
    // The module is looked for beside a library that lives in the build's
    // module folder.
    static const bool placed = [] {
        OwnModule::SetPathForTest(QL_FUZZ_MODULE_DIR "/libqlplayer.so");
        return true;
    }();
    (void)placed;
    static const int kSizes[4][2] = {{176, 144}, {352, 288}, {704, 576}, {90, 70}};
    const int* wh = kSizes[data[0] & 3];
    g_portManager.port[0].picQuality = (data[0] >> 2) & 1;

    XvidDecoder d;
    if (d.Open(0, nullptr) != 0)
        std::abort();
    d.SetPicSize(wh[0], wh[1]);
    const size_t layout = static_cast<size_t>(wh[0]) * wh[1] * 3 / 2;
    std::vector<BYTE> out(layout);
    size_t at = 1;
    while (at + 2 <= size) {
        size_t len = data[at] | (data[at + 1] << 8);
        at += 2;
        len = len < size - at ? len : size - at;
        std::unique_ptr<uint8_t[]> frame(new uint8_t[len ? len : 1]);
        if (len)
            std::memcpy(frame.get(), data + at, len);
        at += len;
        DecodeOutput o{out.data(), static_cast<int>(layout)};
        const DecodeStatus r = d.Decode({frame.get(), static_cast<int>(len)}, o);
        if (r != DecodeStatus::kOutput && r != DecodeStatus::kNoOutput && r != DecodeStatus::kFailed)
            std::abort();
        if (r == DecodeStatus::kFailed)
            d.Reset();
    }
    g_portManager.port[0].picQuality = 0;
}
