#include "fuzz/demuxer_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "stream_demuxer.h"

namespace {

constexpr size_t kMaxBuilt = 2 * 1024 * 1024;
constexpr size_t kMaxTotal = 16 * 1024 * 1024;  // bytes fed per input

[[noreturn]] void Fail(const char* what, const FrameInfo* f) {
    std::fprintf(stderr, "demuxer harness: %s (type %u sub %u frame len %u data len %u)\n", what, f->nType,
                 f->nSubType, f->nFrameLen, f->nDataLen);
    std::abort();
}

bool Inside(const BYTE* p, size_t len, const BYTE* region, size_t regionLen) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p), r = reinterpret_cast<uintptr_t>(region);
    return a >= r && a - r <= regionLen && len <= regionLen - (a - r);
}

volatile uint32_t g_sink;

void CheckFrame(const FrameInfo* f, const BYTE* block, size_t blockLen, const BYTE* buffer) {
    auto owned = [&](const BYTE* p, size_t len) {
        return Inside(p, len, block, blockLen) || Inside(p, len, buffer, StreamDemuxer::kAssemblySize);
    };
    if (f->nFrameLen && !owned(f->pFrame, f->nFrameLen))
        Fail("frame outside the block and the buffer", f);
    if (f->nDataLen && !owned(f->pData, f->nDataLen))
        Fail("payload outside the block and the buffer", f);
    if (f->nFrameLen && f->nDataLen && !Inside(f->pData, f->nDataLen, f->pFrame, f->nFrameLen))
        Fail("payload outside its frame", f);
    // Read every byte, so that memory that is not what it should be shows.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < f->nFrameLen; ++i)
        sum += f->pFrame[i];
    for (uint32_t i = 0; i < f->nDataLen; ++i)
        sum += f->pData[i];
    g_sink = sum;
}

struct Reader {
    const uint8_t* p;
    size_t left;
    bool Byte(uint8_t* out) {
        if (!left)
            return false;
        *out = *p++;
        --left;
        return true;
    }
    size_t Length(int bytes) {
        size_t n = 0;
        for (int i = 0; i < bytes; ++i) {
            uint8_t b = 0;
            Byte(&b);
            n |= size_t(b) << (8 * i);
        }
        return n;
    }
};

class Harness {
public:
    explicit Harness(bool fd) { Renew(fd); }

    void Renew(bool fd) { m_demuxer = std::make_unique<StreamDemuxer>(fd ? STREAM_FD : STREAM_NONE, 0); }
    StreamDemuxer& Demuxer() { return *m_demuxer; }

    void Feed(const uint8_t* bytes, size_t len, bool takeFrames) {
        if (m_total + len > kMaxTotal)
            return;
        m_total += len;
        std::unique_ptr<BYTE[]> block(new BYTE[len ? len : 1]);
        if (len)
            std::memcpy(block.get(), bytes, len);
        m_demuxer->InputData(block.get(), static_cast<int>(len));
        if (!takeFrames)
            return;
        while (FrameInfo* f = m_demuxer->GetNextFrame())
            CheckFrame(f, block.get(), len, m_demuxer->AssemblyBuffer());
    }

private:
    std::unique_ptr<StreamDemuxer> m_demuxer;
    size_t m_total = 0;
};

}  // namespace

void RunDemuxerHarness(const uint8_t* data, size_t size) {
    Reader in{data, size};
    uint8_t first = 0;
    in.Byte(&first);
    Harness h(first & 1);
    bool takeNext = true;
    uint8_t op;
    while (in.Byte(&op)) {
        size_t len = 0;
        if (op <= 0xEF || op == 0xF0 || op == 0xF1) {
            len = op <= 0xEF ? op + 1u : in.Length(op == 0xF0 ? 2 : 3);
            len = std::min(len, in.left);
            h.Feed(in.p, len, takeNext);
            in.p += len;
            in.left -= len;
            takeNext = true;
            continue;
        }
        switch (op) {
        case 0xF2:
            h.Demuxer().Reset(0, 0);
            break;
        case 0xF3:
            h.Demuxer().Reset(0, STREAM_FD);
            break;
        case 0xF4:
            h.Demuxer().Reset(1, 0);
            break;
        case 0xF5:
            h.Demuxer().Reset(2, 0);
            break;
        case 0xF6:
            takeNext = false;
            break;
        case 0xF7: {
            // Refused without change; frames of the last call are not taken
            // here, since their block is gone.
            BYTE one = 0;
            h.Demuxer().InputData(nullptr, 10);
            h.Demuxer().InputData(&one, 0);
            h.Demuxer().InputData(&one, -1);
            break;
        }
        case 0xF8:
        case 0xF9:
            h.Renew(op == 0xF9);
            break;
        case 0xFA: {
            len = std::min(in.Length(3), kMaxBuilt);
            uint8_t fill = 0;
            in.Byte(&fill);
            std::unique_ptr<uint8_t[]> built(new uint8_t[len ? len : 1]);
            std::memset(built.get(), fill, len);
            h.Feed(built.get(), len, takeNext);
            takeNext = true;
            break;
        }
        case 0xFB: {
            uint8_t k = 0;
            in.Byte(&k);
            size_t patternLen = std::min<size_t>(k ? k : 1, in.left);
            const uint8_t* pattern = in.p;
            in.p += patternLen;
            in.left -= patternLen;
            len = std::min(in.Length(3), kMaxBuilt);
            if (patternLen == 0)
                break;
            std::unique_ptr<uint8_t[]> built(new uint8_t[len ? len : 1]);
            for (size_t i = 0; i < len; ++i)
                built[i] = pattern[i % patternLen];
            h.Feed(built.get(), len, takeNext);
            takeNext = true;
            break;
        }
        default:
            break;
        }
    }
}
