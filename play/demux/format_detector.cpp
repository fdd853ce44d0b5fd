#include "format_detector.h"

#include "container_format.h"

namespace {
using Role = ContainerProbe::Role;

// The first registered file probe that holds at pos.
bool ProbeFileAt(const uint8_t* p, size_t n, size_t pos, const ContainerFormat** format,
                 const ContainerProbe** probe) {
    for (const ContainerFormat* f : ContainerFormats()) {
        for (const ContainerProbe& pr : f->fileProbes) {
            if (ProbeHolds(pr, p, n, pos)) {
                *format = f;
                *probe = &pr;
                return true;
            }
        }
    }
    return false;
}

uint32_t HeadOffset(const ContainerProbe& probe, size_t pos) { return probe.fromStart ? 0 : uint32_t(pos); }
}  // namespace

DetectedFormat FormatDetector::Detect(const uint8_t* pBuf, size_t nLen) {
    DetectedFormat result;
    bool found = false;
    bool leadIn = false;
    uint32_t leadInAt = 0;
    const ContainerFormat* fallback = nullptr;
    uint32_t fallbackAt = 0;
    for (size_t pos = 0; pos + kProbeWindow <= nLen && !found; ++pos) {
        const ContainerFormat* f = nullptr;
        const ContainerProbe* probe = nullptr;
        if (!ProbeFileAt(pBuf, nLen, pos, &f, &probe))
            continue;
        switch (probe->role) {
        case Role::kDecides:
            result = {f->fileFormat, HeadOffset(*probe, pos)};
            found = true;
            break;
        case Role::kLeadIn:
            if (!leadIn)
                leadInAt = uint32_t(pos);
            leadIn = true;
            break;
        case Role::kFallback:
            if (!fallback) {
                fallback = f;
                fallbackAt = HeadOffset(*probe, pos);
            }
            break;
        }
    }
    if (leadIn)
        result.nHeadOffset = leadInAt;
    if (!found && fallback)
        result = {fallback->fileFormat, fallbackAt};
    return result;
}
