#include "format_detector.h"

namespace {
constexpr uint32_t kRiff = 0x52494646;  // "RIFF"
constexpr uint32_t kAsf = 0x3026B275;   // first bytes of the ASF header object
constexpr uint32_t kKqav = 0x4B514156;  // "KQAV"
constexpr uint32_t kCodeFC = 0x000001FC;
constexpr uint32_t kCodeFD = 0x000001FD;
constexpr uint32_t kCodeF2 = 0x000001F2;
constexpr uint32_t kCodeF0 = 0x000001F0;  // audio frame
constexpr uint32_t kCodeB6 = 0x000001B6;  // MPEG-4 picture start
constexpr size_t kHeaderTail = 12;        // bytes an I-frame header needs after its code
}  // namespace

bool FormatDetector::PlausibleHeader(const uint8_t* p) {
    unsigned width = p[6] * 8u;
    unsigned height = p[7] * 8u;
    unsigned rate = p[5] & 0x1Fu;
    return width >= 160 && width <= 1920 && height >= 120 && height <= 1216 && rate >= 1 && rate <= 30;
}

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
        case kAsf:
            result = {FORMAT_ASF, uint32_t(pos)};
            found = true;
            break;
        case kKqav:
            result = {FORMAT_KQAV, uint32_t(pos)};
            found = true;
            break;
        case kCodeFC:
        case kCodeFD:
            if (after >= kHeaderTail && PlausibleHeader(pBuf + pos)) {
                result = {window == kCodeFC ? FORMAT_FC : FORMAT_FD, uint32_t(pos)};
                found = true;
            }
            break;
        case kCodeF2:
            result = {FORMAT_F2, uint32_t(pos)};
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
