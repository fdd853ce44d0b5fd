#include "format_detector.h"

#include "container_format.h"

namespace {
constexpr uint32_t kRiff = 0x52494646;  // "RIFF"
constexpr uint32_t kCodeF0 = 0x000001F0;  // audio frame
constexpr uint32_t kCodeB6 = 0x000001B6;  // MPEG-4 picture start

// The first registered format whose file probe takes the code at h.
const ContainerFormat* ProbeFile(uint32_t code, const uint8_t* h, size_t after) {
    for (const ContainerFormat* f : ContainerFormats()) {
        if (f->probeFile && f->probeFile(code, h, after))
            return f;
    }
    return nullptr;
}
}  // namespace

DetectedFormat FormatDetector::Detect(const uint8_t* pBuf, size_t nLen) {
    DetectedFormat result;
    bool found = false;
    bool seenF0 = false;
    bool seenB6 = false;
    size_t firstF0 = 0;
    uint32_t window = 0xFFFFFFFFu;
    for (size_t k = 0; k < nLen && !found; ++k) {
        window = (window << 8) | pBuf[k];
        if (k < 3)
            continue;  // the window still holds bits of its start value
        size_t pos = k - 3;
        size_t after = nLen - 1 - k;
        switch (window) {
        case kRiff:
            result = {FORMAT_AVI, 0};
            found = true;
            break;
        case kCodeF0:
            if (!seenF0) {
                seenF0 = true;
                firstF0 = pos;
            }
            break;
        case kCodeB6:
            seenB6 = true;
            break;
        default:
            // Every other code goes to the registered formats' file probes.
            // "RIFF" is taken above because an AVI file plays from its start
            // wherever the tag lies; an audio frame only moves the start to
            // itself, and an MPEG-4 picture start decides only when nothing
            // else is found.
            if (const ContainerFormat* f = ProbeFile(window, pBuf + pos, after)) {
                result = {f->fileFormat, uint32_t(pos)};
                found = true;
            }
            break;
        }
    }
    // Audio ahead of the first picture is played too.
    if (seenF0)
        result.nHeadOffset = uint32_t(firstF0);
    if (!found && seenB6)
        result = {FORMAT_ASF, 0};  // a raw MPEG-4 stream
    return result;
}
