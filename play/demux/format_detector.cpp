/*
 * Walks the places that a lead scan reports in a file's head and tries the probes of the reported
 * group at each, until a deciding code holds or the scan ends. Lead-in and fallback hits met on
 * the way are only remembered, and are weighed after the walk.
 */
#include "format_detector.h"

#include "container_format.h"
#include "lead_scan.h"

namespace {
using Role = ContainerProbe::Role;

// A code found at 512 gives 0 for a fromStart probe and 512 for another.
uint32_t HeadOffset(const ContainerProbe& probe, size_t pos) { return probe.fromStart ? 0 : uint32_t(pos); }
}  // namespace

DetectedFormat FormatDetector::Detect(FormatList formats, const uint8_t* pBuf, size_t nLen) {
    DetectedFormat result;
    bool found = false;
    bool leadIn = false;
    uint32_t leadInAt = 0;
    const ContainerFormat* fallback = nullptr;
    uint32_t fallbackAt = 0;
    const ProbeTable table(formats, &ContainerFormat::fileProbes);
    LeadScan scan(table, pBuf, nLen);
    size_t pos = 0, group = 0;
    while (!found && scan.Next(&pos, &group)) {
        for (const ProbeTable::Entry& e : table.Groups()[group].Entries()) {
            if (!ProbeHolds(*e.probe, pBuf, nLen, pos))
                continue;
            switch (e.probe->role) {
            case Role::kDecides:
                result = {e.format->fileFormat, HeadOffset(*e.probe, pos)};
                found = true;
                break;
            case Role::kLeadIn:
                if (!leadIn)
                    leadInAt = uint32_t(pos);
                leadIn = true;
                break;
            case Role::kFallback:
                if (!fallback) {
                    fallback = e.format;
                    fallbackAt = HeadOffset(*e.probe, pos);
                }
                break;
            }
            // Leaves the entry loop: the first probe that holds claims the position, so the order
            // of entries within a group matters.
            break;  // one code per place
        }
    }
    if (leadIn)
        result.nHeadOffset = leadInAt;
    if (!found && fallback)
        result = {fallback->fileFormat, fallbackAt};
    return result;
}
