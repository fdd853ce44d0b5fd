#include "stream_demuxer.h"

#include <cstdint>
#include <new>

#include "container_format.h"
#include "lead_scan.h"
#include "stream_parser_factory.h"

namespace {

struct Detection {
    const ContainerFormat* format = nullptr;
    size_t at = 0;  // where its code stands
};

// One pass over the block: the best-ranked format whose code it holds. The
// pass ends at the first code found beyond the span, or at a code of the
// first rank, which nothing outranks. Within the span a code that cannot
// outrank the best one found is not looked for.
Detection DetectIn(const ProbeTable& table, const BYTE* p, size_t n, size_t span) {
    const auto groups = table.Groups();
    // Codes from here on end the pass when they hold.
    const size_t spanEnd = span >= kProbeWindow ? span - kProbeWindow + 1 : 0;
    Detection best;
    size_t bestRank = SIZE_MAX;
    LeadScan scan(table, p, n);
    size_t pos = 0, group = 0;
    while (scan.Next(&pos, &group)) {
        const bool beyond = pos >= spanEnd;
        bool hit = false, better = false;
        for (const ProbeTable::Entry& e : groups[group].Entries()) {
            if (e.rank >= bestRank && !beyond)
                break;
            if (ProbeHolds(*e.probe, p, n, pos)) {
                hit = true;
                better = e.rank < bestRank;
                if (better) {
                    bestRank = e.rank;
                    best = {e.format, pos};
                }
                break;
            }
        }
        if (hit && (bestRank == 0 || beyond))
            break;
        if (better) {
            for (size_t g = 0; g < groups.size(); ++g) {
                if (groups[g].bestRank >= bestRank)
                    scan.SkipTo(g, spanEnd);
            }
        }
    }
    return best;
}
}  // namespace

StreamDemuxer::StreamDemuxer(FormatList formats, int nType, int /*nParam*/)
    : m_formats(formats), m_probes(formats, &ContainerFormat::streamProbes), assemblyBuf(kAssemblySize) {
    if (nType == STREAM_FD)
        Switch(STREAM_FD, FrameInfo{});
}

StreamDemuxer::~StreamDemuxer() = default;

bool StreamDemuxer::Switch(int type, const FrameInfo& detected) {
    std::unique_ptr<StreamParser> p = StreamParserFactory::Create(m_formats, type, assemblyBuf.get(), kAssemblySize,
                                                                  detected);
    if (!p)
        return false;
    pParser = std::move(p);
    nStreamType = type;
    const ContainerFormat* format = FormatOfStream(m_formats, type);
    bDetecting = format && format->keepsDetecting;
    return true;
}

int StreamDemuxer::Detect(const BYTE* pData, int nLen) {
    if (!pData || nLen <= 0)
        return -1;
    const size_t n = static_cast<size_t>(nLen);
    const Detection found = DetectIn(m_probes, pData, n, kDetectSpan);
    if (!found.format)
        return -1;
    if (found.format->keepsDetecting && found.format->streamType == nStreamType)
        return 0;  // more of the same: its parser goes on
    FrameInfo detected{};
    if (found.format->readStreamHeaders)
        found.format->readStreamHeaders(pData, n, found.at, &detected);
    // A format without a parser yet is not playable: its block counts as one
    // without a format, and the next block is examined again.
    return Switch(found.format->streamType, detected) ? 0 : -1;
}

int StreamDemuxer::InputData(const BYTE* pData, int nLen) {
    if (nStreamType == STREAM_NONE || bDetecting) {
        // A format that keeps detection going takes the blocks without one.
        if (Detect(pData, nLen) == -1 && !(bDetecting && pParser))
            return -1;
    }
    if (!pParser)
        return -1;
    return pParser->InputData(pData, nLen);
}

FrameInfo* StreamDemuxer::GetNextFrame() {
    if (nStreamType == STREAM_NONE || !pParser)
        return nullptr;
    return pParser->GetNextFrame();
}

int StreamDemuxer::Reset(int nMode, int nType) {
    if (nStreamType == STREAM_NONE) {
        if (nType == STREAM_FD && nMode == 0)
            Switch(STREAM_FD, FrameInfo{});
        return -1;
    }
    if (nMode != 0)
        return pParser ? pParser->Reset(nMode) : -1;
    if (nType == STREAM_FD) {
        if (Switch(STREAM_FD, FrameInfo{}))
            return 0;
        pParser.reset();
        nStreamType = STREAM_NONE;
        bDetecting = false;
        return -1;
    }
    nStreamType = STREAM_NONE;
    bDetecting = false;
    return 0;
}
