#include "stream_demuxer.h"

#include <cstring>
#include <new>

#include "byte_read.h"
#include "container_format.h"
#include "stream_parser_factory.h"

namespace {

// Frame rate, picture size and audio format from the headers of an AVI
// stream, scanning on from position `from` with the window as it stands.
void ReadAviHeaders(const BYTE* p, uint32_t n, uint32_t from, uint32_t window, FrameInfo* t) {
    bool audioStream = false;
    for (uint32_t i = from; i < n; ++i) {
        window = window << 8 | p[i];
        uint32_t after = n - i - 1;
        const BYTE* a = p + i + 1;  // the first byte behind the tag
        if (window == Tag("avih")) {
            if (after >= 44) {
                uint32_t usPerFrame = Le32(a + 4);
                if (usPerFrame)
                    t->nFrameRate = 1000000 / usPerFrame;
                t->nWidth = Le32(a + 36);
                t->nHeight = Le32(a + 40);
                i += 36;  // on from the width field
            }
        } else if (window == Tag("auds")) {
            audioStream = true;
        } else if (window == Tag("strf") && audioStream && after > 20) {
            t->nSamplesPerSec = Le32(a + 8);
            t->nBitsPerSample = 8 * Le16(a + 16);  // block alignment in bytes
            break;
        }
    }
    if (t->nBitsPerSample != 8 && t->nBitsPerSample != 16)
        t->nBitsPerSample = 8;
    if (t->nSamplesPerSec < 4000 || t->nSamplesPerSec > 48000)
        t->nSamplesPerSec = 8000;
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
    return true;
}

int StreamDemuxer::Detect(const BYTE* pData, int nLen) {
    if (!pData || nLen <= 0)
        return -1;
    const uint32_t n = static_cast<uint32_t>(nLen);
    // Hits of the registered formats, by their place in the registry.
    constexpr size_t kMaxFormats = 16;
    const auto formats = ContainerFormats();
    bool registered[kMaxFormats] = {};
    bool f0 = false, avi = false, ps = false;
    uint32_t window = 0xFFFFFFFF;
    uint32_t aviAt = 0;
    for (uint32_t i = 0; i < n; ++i) {
        window = window << 8 | pData[i];
        const uint32_t after = n - i - 1;
        // Every code below has four bytes other than FF, so a match means
        // the window holds four bytes of this block.
        const BYTE* h = pData + (i >= 3 ? i - 3 : 0);
        bool hit = false;
        switch (window) {
        case 0x000001F0:
            hit = f0 = true;
            break;
        case 0x000001BA:
            hit = ps = true;
            break;
        case Tag("RIFF"):
            if (after > 8 && std::memcmp(h + 8, "AVI ", 4) == 0) {
                avi = true;
                aviAt = i;
            }
            break;
        default:
            // Every other code goes to the registered formats' probes. The
            // three above rank apart from the registry: an audio frame alone
            // leaves the detection open, a pack header counts only when no
            // registered format hit, and an AVI header ends the scan at once.
            for (size_t f = 0; f < formats.size() && f < kMaxFormats; ++f) {
                if (formats[f]->probeStream && formats[f]->probeStream(window, h, after)) {
                    hit = registered[f] = true;
                    break;
                }
            }
            break;
        }
        if (avi || (hit && i + 1 > kDetectSpan))
            break;
    }

    FrameInfo detected{};
    int type = STREAM_NONE;
    if (avi) {
        type = STREAM_AVI;
        ReadAviHeaders(pData, n, aviAt + 1, Tag("RIFF"), &detected);
    } else {
        // Registry order; a program stream only when nothing else hit.
        for (size_t f = 0; f < formats.size() && f < kMaxFormats && type == STREAM_NONE; ++f) {
            if (registered[f])
                type = formats[f]->streamType;
        }
        if (type == STREAM_NONE && ps)
            type = STREAM_PS;
    }
    if (type != STREAM_NONE) {
        // A format without a parser yet is not playable: its block counts as
        // one without a format, and the next block is examined again.
        return Switch(type, detected) ? 0 : -1;
    }
    if (f0) {
        if (nStreamType == STREAM_FD_AUDIO)
            return 0;
        return Switch(STREAM_FD_AUDIO, detected) ? 0 : -1;
    }
    return -1;
}

int StreamDemuxer::InputData(const BYTE* pData, int nLen) {
    if (nStreamType == STREAM_NONE || nStreamType == STREAM_FD_AUDIO) {
        if (Detect(pData, nLen) == -1 && !(nStreamType == STREAM_FD_AUDIO && pParser))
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
        return -1;
    }
    nStreamType = STREAM_NONE;
    return 0;
}
