#include "fuzz/demuxer_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "format_list.h"
#include "stream_demuxer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_HARNESS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QL_HARNESS_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

// Built blocks are small unless an input asks for a big one on purpose:
// every byte fed is scanned, and random lengths of up to 2 MiB made most
// inputs cost milliseconds.
constexpr size_t kMaxSmallBuilt = 0x0FFF;
constexpr size_t kMaxBuilt = 2 * 1024 * 1024;
constexpr size_t kMaxTotal = 4 * 1024 * 1024;  // bytes fed per input
constexpr uint8_t kBigMark = 0x42;

[[noreturn]] void Fail(const char* what, const FrameInfo* f) {
    std::fprintf(stderr, "demuxer harness: %s (type %u sub %u frame len %u data len %u)\n", what, f->nType, f->nSubType,
                 f->nFrameLen, f->nDataLen);
    std::abort();
}

bool Inside(const BYTE* p, size_t len, const BYTE* region, size_t regionLen) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p), r = reinterpret_cast<uintptr_t>(region);
    return a >= r && a - r <= regionLen && len <= regionLen - (a - r);
}

volatile uint32_t g_sink;

// Frames lie in the caller's block, the assembly buffer or the parser's own
// storage (a program stream's areas); a payload may also be a copy of the
// parser's own apart from its frame (a KQAV text).
void CheckFrame(const FrameInfo* f, const BYTE* block, size_t blockLen, const StreamDemuxer& demuxer) {
    auto owned = [&](const BYTE* p, size_t len) {
        return Inside(p, len, block, blockLen) ||
               Inside(p, len, demuxer.AssemblyBuffer(), StreamDemuxer::kAssemblySize) || demuxer.ParserOwns(p, len);
    };
    if (f->nFrameLen && !owned(f->pFrame, f->nFrameLen))
        Fail("frame outside the block, the buffer and the parser's own", f);
    if (f->nDataLen && !owned(f->pData, f->nDataLen))
        Fail("payload outside the block, the buffer and the parser's own", f);
    const bool copyApart = f->nDataLen && demuxer.ParserOwns(f->pData, f->nDataLen) &&
                           !(f->nFrameLen && demuxer.ParserOwns(f->pFrame, f->nFrameLen));
    if (f->nFrameLen && f->nDataLen && !copyApart && !Inside(f->pData, f->nDataLen, f->pFrame, f->nFrameLen))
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

// One demultiplexer and two block buffers serve every input: an input
// starts from the state of a new demultiplexer (the next block is detected,
// or FD from the start) without a new assembly buffer, and no block is a
// heap allocation of its own. A block starts its buffer; the rest of the
// buffer stays poisoned for AddressSanitizer, so a read past the block's end
// (to the byte) or before its start is caught, and the block is poisoned
// again once its call is over, as a freed copy would be. Blocks take turns
// between the two buffers, so a pointer kept into the last block always
// meets poisoned memory. Only the block's own bytes are written and
// (un)poisoned: a whole buffer per block cost more than the parsing.
class Harness {
public:
    static Harness& Instance() {
        static Harness harness;
        return harness;
    }

    void Begin(bool fd) {
        m_total = 0;
        Renew(fd);
    }
    // The demultiplexer as a new one: detecting again leaves no parser in
    // use, and starting with FD makes a new FD parser.
    void Renew(bool fd) { m_demuxer.Reset(0, fd ? STREAM_FD : STREAM_NONE); }
    StreamDemuxer& Demuxer() { return m_demuxer; }

    void Feed(const uint8_t* bytes, size_t len, bool takeFrames) {
        if (!Counts(len))
            return;
        Slot& slot = Next(len);
        std::memcpy(slot.Block(), bytes, len);
        slot.filled = 0;
        Run(slot, len, takeFrames);
    }

    // A block of len bytes of one value; what the buffer already holds of
    // it is not written again.
    void FeedFilled(size_t len, uint8_t value, bool takeFrames) {
        if (!Counts(len))
            return;
        Slot& slot = Next(len);
        if (slot.fillValue != value)
            slot.filled = 0;
        if (len > slot.filled) {
            std::memset(slot.Block() + slot.filled, value, len - slot.filled);
            slot.filled = len;
            slot.fillValue = value;
        }
        Run(slot, len, takeFrames);
    }

    // A block of len bytes repeating a pattern.
    void FeedRepeated(size_t len, const uint8_t* pattern, size_t patternLen, bool takeFrames) {
        if (!Counts(len))
            return;
        Slot& slot = Next(len);
        uint8_t* block = slot.Block();
        // The pattern once, then the block doubles itself.
        size_t done = std::min(patternLen, len);
        std::memcpy(block, pattern, done);
        while (done < len) {
            const size_t n = std::min(done, len - done);
            std::memcpy(block + done, block, n);
            done += n;
        }
        slot.filled = 0;
        Run(slot, len, takeFrames);
    }

private:
    struct Slot {
        Slot() { ASAN_POISON_MEMORY_REGION(bytes.get(), kMaxBuilt); }
        std::unique_ptr<uint8_t[]> bytes{new uint8_t[kMaxBuilt]};
        int fillValue = -1;  // the first `filled` bytes of the buffer hold it
        size_t filled = 0;
        uint8_t* Block() { return bytes.get(); }
    };

    bool Counts(size_t len) {
        if (m_total + len > kMaxTotal)
            return false;
        m_total += len;
        return true;
    }

    Slot& Next(size_t len) {
        Slot& slot = m_slots[m_turn];
        m_turn ^= 1;
        ASAN_UNPOISON_MEMORY_REGION(slot.Block(), len);
        return slot;
    }

    void Run(Slot& slot, size_t len, bool takeFrames) {
        const BYTE* block = slot.Block();
        m_demuxer.InputData(block, static_cast<int>(len));
        if (takeFrames) {
            while (FrameInfo* f = m_demuxer.GetNextFrame())
                CheckFrame(f, block, len, m_demuxer);
        }
        ASAN_POISON_MEMORY_REGION(block, len);
    }

    StreamDemuxer m_demuxer{ContainerFormats()};
    Slot m_slots[2];
    int m_turn = 0;
    size_t m_total = 0;
};

}  // namespace

void RunDemuxerHarness(const uint8_t* data, size_t size) {
    Reader in{data, size};
    uint8_t first = 0;
    in.Byte(&first);
    Harness& h = Harness::Instance();
    h.Begin(first & 1);
    bool takeNext = true;
    bool big = false;  // the next built block takes a 24-bit length
    uint8_t op;
    while (in.Byte(&op)) {
        size_t len = 0;
        auto builtLength = [&] {
            const size_t n = big ? std::min(in.Length(3), kMaxBuilt) : (in.Length(2) & kMaxSmallBuilt);
            big = false;
            return n;
        };
        if (op <= 0xEF || op == 0xF0 || op == 0xF1) {
            len = op <= 0xEF ? op + 1u : in.Length(op == 0xF0 ? 2 : 3);
            len = std::min({len, in.left, kMaxBuilt});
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
            len = builtLength();
            uint8_t fill = 0;
            in.Byte(&fill);
            h.FeedFilled(len, fill, takeNext);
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
            len = builtLength();
            if (patternLen == 0)
                break;
            h.FeedRepeated(len, pattern, patternLen, takeNext);
            takeNext = true;
            break;
        }
        case 0xFC: {
            uint8_t mark = 0;
            in.Byte(&mark);
            big = mark == kBigMark;
            break;
        }
        default:
            break;
        }
    }
}
