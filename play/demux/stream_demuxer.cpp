#include "stream_demuxer.h"

#include <cstdint>
#include <new>

#include "container_format.h"
#include "stream_parser_factory.h"

namespace {

struct Detection {
    const ContainerFormat* format = nullptr;
    size_t at = 0;  // where its code stands
};

// The first registered format whose stream probe holds at pos, and its rank:
// its place among the formats that streams are probed for.
const ContainerFormat* ProbeAt(const BYTE* p, size_t n, size_t pos, size_t* rank) {
    size_t r = 0;
    for (const ContainerFormat* f : ContainerFormats()) {
        if (f->streamProbes.empty())
            continue;
        for (const ContainerProbe& probe : f->streamProbes) {
            if (ProbeHolds(probe, p, n, pos)) {
                *rank = r;
                return f;
            }
        }
        ++r;
    }
    return nullptr;
}

// One pass over the block: the best-ranked format whose code it holds. The
// pass ends at the first code found beyond the span, or at a code of the
// first rank, which nothing outranks.
Detection DetectIn(const BYTE* p, size_t n, size_t span) {
    Detection best;
    size_t bestRank = SIZE_MAX;
    for (size_t pos = 0; pos + kProbeWindow <= n; ++pos) {
        size_t rank = 0;
        const ContainerFormat* f = ProbeAt(p, n, pos, &rank);
        if (!f)
            continue;
        if (rank < bestRank) {
            bestRank = rank;
            best = {f, pos};
        }
        if (rank == 0 || pos + kProbeWindow > span)
            break;
    }
    return best;
}
}  // namespace

StreamDemuxer::StreamDemuxer(int nType, int /*nParam*/) : assemblyBuf(kAssemblySize) {
    if (nType == STREAM_FD)
        Switch(STREAM_FD, FrameInfo{});
}

StreamDemuxer::~StreamDemuxer() = default;

bool StreamDemuxer::Switch(int type, const FrameInfo& detected) {
    std::unique_ptr<StreamParser> p = StreamParserFactory::Create(type, assemblyBuf.get(), kAssemblySize, detected);
    if (!p)
        return false;
    pParser = std::move(p);
    nStreamType = type;
    const ContainerFormat* format = FormatOfStream(type);
    bDetecting = format && format->keepsDetecting;
    return true;
}

int StreamDemuxer::Detect(const BYTE* pData, int nLen) {
    if (!pData || nLen <= 0)
        return -1;
    const size_t n = static_cast<size_t>(nLen);
    const Detection found = DetectIn(pData, n, kDetectSpan);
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
