/*
 * Uses the first byte to choose between the SEI skip and container detection, runs that scan on
 * the rest, and aborts if the returned offset lies past the end.
 */
#include "fuzz/header_scans_harness.h"
#include "format_list.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "f264_decoder.h"
#include "format_detector.h"

void RunHeaderScansHarness(const uint8_t* data, size_t size) {
    // An empty input has no selector byte, and size - 1 below would wrap around.
    if (size == 0)
        return;
    const bool seiSkip = data[0] & 1;
    const size_t n = size - 1;
    // An exact-size copy, so that a read past the bytes is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
    if (n)
        std::memcpy(bytes.get(), data + 1, n);
    if (seiSkip) {
        const int len = static_cast<int>(n);
        const int skip = F264Decoder::SeiSkip(bytes.get(), len);
        // Skipping everything is allowed: for 5 bytes, 0 to 5 pass and 6 aborts.
        if (skip < 0 || skip > len)
            std::abort();
    } else {
        const DetectedFormat f = FormatDetector::Detect(ContainerFormats(), bytes.get(), n);
        if (f.nFormatType > FORMAT_FC || f.nHeadOffset > n)
            std::abort();
    }
}
