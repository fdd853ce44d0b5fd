// Detection looks only where a code can begin and stops as soon as nothing
// can change its answer; a plain walk over every byte with the same probes
// must agree with it on every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "container_format.h"
#include "format_detector.h"
#include "format_list.h"
#include "parse_feed.h"
#include "stream_demuxer.h"
#include "stream_parser_factory.h"
#include "stream_type.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Role = ContainerProbe::Role;

// Whether some registered lead begins with the byte (spares the walk most
// places, so that it keeps up under the sanitizers).
bool BeginsALead(uint8_t byte) {
    static const std::vector<bool> first = [] {
        std::vector<bool> v(256);
        for (const ContainerFormat* f : ContainerFormats()) {
            for (const ContainerProbe& p : f->fileProbes)
                v[uint8_t(p.lead[0])] = true;
            for (const ContainerProbe& p : f->streamProbes)
                v[uint8_t(p.lead[0])] = true;
        }
        return v;
    }();
    return first[byte];
}

// The first registered probe of a kind that holds at pos, and the place of
// its format among those with probes of that kind.
const ContainerProbe* ProbeAt(std::span<const ContainerProbe> ContainerFormat::*kind, const Bytes& b, size_t pos,
                              const ContainerFormat** format, size_t* rank) {
    if (!BeginsALead(b[pos]))
        return nullptr;
    size_t r = 0;
    for (const ContainerFormat* f : ContainerFormats()) {
        if ((f->*kind).empty())
            continue;
        for (const ContainerProbe& probe : f->*kind) {
            if (ProbeHolds(probe, b.data(), b.size(), pos)) {
                *format = f;
                *rank = r;
                return &probe;
            }
        }
        ++r;
    }
    return nullptr;
}

// A stream's block, byte by byte: every code found ranks, the best one
// wins; the walk ends at a code of the first rank or at the first code whose
// last byte lies beyond the span.
int WalkStream(const Bytes& b) {
    const ContainerFormat* best = nullptr;
    size_t bestRank = SIZE_MAX;
    for (size_t pos = 0; pos + kProbeWindow <= b.size(); ++pos) {
        const ContainerFormat* f = nullptr;
        size_t rank = 0;
        if (!ProbeAt(&ContainerFormat::streamProbes, b, pos, &f, &rank))
            continue;
        if (rank < bestRank) {
            bestRank = rank;
            best = f;
        }
        if (rank == 0 || pos + kProbeWindow > StreamDemuxer::kDetectSpan)
            break;
    }
    return best ? best->streamType : STREAM_NONE;
}

// A file's head, byte by byte: the first deciding code decides; sound ahead
// of it moves the start; a fallback decides when nothing did.
DetectedFormat WalkFile(const Bytes& b) {
    DetectedFormat r;
    bool leadIn = false, found = false;
    const ContainerFormat* fallback = nullptr;
    uint32_t leadInAt = 0, fallbackAt = 0;
    for (size_t pos = 0; pos + kProbeWindow <= b.size() && !found; ++pos) {
        const ContainerFormat* f = nullptr;
        size_t rank = 0;
        const ContainerProbe* probe = ProbeAt(&ContainerFormat::fileProbes, b, pos, &f, &rank);
        if (!probe)
            continue;
        if (probe->role == Role::kDecides) {
            r = {f->fileFormat, probe->fromStart ? 0 : uint32_t(pos)};
            found = true;
        } else if (probe->role == Role::kLeadIn && !leadIn) {
            leadIn = true;
            leadInAt = uint32_t(pos);
        } else if (probe->role == Role::kFallback && !fallback) {
            fallback = f;
            fallbackAt = probe->fromStart ? 0 : uint32_t(pos);
        }
    }
    if (leadIn)
        r.nHeadOffset = leadInAt;
    if (!found && fallback)
        r = {fallback->fileFormat, fallbackAt};
    return r;
}

// Codes of every format, whole or with their bytes behind them spoilt.
std::vector<Bytes> Pieces() {
    Bytes kqav = {'K', 'Q', 'A', 'V', 0xFD, 0, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    uint32_t sum = 0;
    for (uint8_t v : kqav)
        sum += v;
    kqav.push_back(uint8_t(sum));
    return {
        kqav,
        {'K', 'Q', 'A', 'V', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
        {0, 0, 1, 0xFD, 0, 0x19, 0x58, 0x48, 1, 2, 3, 4, 5, 6, 7, 8},
        {0, 0, 1, 0xFE, 0, 0x19, 0x58, 0x48, 1, 2, 3, 4, 5, 6, 7, 8},
        {0, 0, 1, 0xFD, 0, 0x1F, 0x58, 0x48, 1, 2, 3, 4, 5, 6, 7, 8},  // a stream's rate, not a file's
        {0, 0, 1, 0xFC, 0, 0x19, 0x2C, 0x24, 1, 2, 3, 4, 5, 6, 7, 8},
        {0, 0, 1, 0xFD, 0, 0x00, 0x58, 0x48},
        {0, 0, 1, 0xED, 2, 0, 25, 1, 0xC0, 2, 0x40, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0xEA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0xBA, 0x44},
        {0, 0, 1, 0xF0, 0x0E, 2, 0x10, 0},
        {0, 0, 1, 0xF2},
        {0, 0, 1, 0xB6},
        {0, 0, 1},
        {'R', 'I', 'F', 'F', 0, 1, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'},
        {'R', 'I', 'F', 'F', 0, 1, 0, 0, 'W', 'A', 'V', 'E'},
        {'R', 'I', 'F'},
        {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66},
    };
}

// Blocks of filler (random bytes, or runs of the bytes the leads end with)
// with codes laid in, some beyond the span, some cut by the block's end.
Bytes RandomBlock(std::mt19937& rng, const std::vector<Bytes>& pieces) {
    const size_t sizes[] = {16, 300, 4096, StreamDemuxer::kDetectSpan - 40, StreamDemuxer::kDetectSpan + 300};
    Bytes b(sizes[rng() % std::size(sizes)]);
    const uint8_t runs[] = {0, 1, 'F', 'V'};
    const bool random = rng() % 2 == 0;
    for (uint8_t& v : b)
        v = random ? uint8_t(rng()) : runs[rng() % std::size(runs)];
    const size_t codes = rng() % 5;
    for (size_t i = 0; i < codes; ++i) {
        const Bytes& piece = pieces[rng() % pieces.size()];
        // Near the span's end a fifth of the time, anywhere else otherwise.
        size_t at = rng() % 5 == 0 && b.size() > StreamDemuxer::kDetectSpan
                        ? StreamDemuxer::kDetectSpan - 8 + rng() % 16
                        : rng() % b.size();
        for (size_t k = 0; k < piece.size() && at + k < b.size(); ++k)
            b[at + k] = piece[k];
    }
    return b;
}

TEST(DetectionScan, AgreesWithAWalkOverEveryByte) {
    std::mt19937 rng(20240517);
    const std::vector<Bytes> pieces = Pieces();
    for (int i = 0; i < 250; ++i) {
        const Bytes b = RandomBlock(rng, pieces);
        SCOPED_TRACE(testing::Message() << "block " << i << " of " << b.size() << " bytes");
        StreamDemuxer d(ContainerFormats());
        const int result = d.Detect(b.data(), int(b.size()));
        const int type = WalkStream(b);
        EXPECT_EQ(d.GetType(), type);
        EXPECT_EQ(result, type == STREAM_NONE ? -1 : 0);
        const DetectedFormat want = WalkFile(b);
        const DetectedFormat got = FormatDetector::Detect(ContainerFormats(), b.data(), b.size());
        EXPECT_EQ(got.nFormatType, want.nFormatType);
        EXPECT_EQ(got.nHeadOffset, want.nHeadOffset);
    }
}

uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The headers of an AVI stream, a window walk from its "RIFF" on.
FrameInfo WalkAviHeaders(const Bytes& b, size_t at) {
    FrameInfo t{};
    bool audio = false;
    uint32_t window = 0x52494646;  // "RIFF"
    for (size_t i = at + 4; i < b.size(); ++i) {
        window = window << 8 | b[i];
        const size_t after = b.size() - i - 1;
        const uint8_t* a = b.data() + i + 1;
        if (window == 0x61766968) {  // "avih"
            if (after >= 44) {
                if (Le(a + 4, 4))
                    t.nFrameRate = 1000000 / Le(a + 4, 4);
                t.nWidth = Le(a + 36, 4);
                t.nHeight = Le(a + 40, 4);
                i += 36;
            }
        } else if (window == 0x61756473) {  // "auds"
            audio = true;
        } else if (window == 0x73747266 && audio && after > 20) {  // "strf"
            t.nSamplesPerSec = Le(a + 8, 4);
            t.nBitsPerSample = 8 * Le(a + 16, 2);
            break;
        }
    }
    if (t.nBitsPerSample != 8 && t.nBitsPerSample != 16)
        t.nBitsPerSample = 8;
    if (t.nSamplesPerSec < 4000 || t.nSamplesPerSec > 48000)
        t.nSamplesPerSec = 8000;
    return t;
}

}  // namespace

// The headers an AVI stream's parser is made with, read by a search for
// their tags: the same as a walk over every byte, tags cut by the block's
// end, repeated, out of order or lying inside the fields skipped included.
TEST(DetectionScan, AviHeadersAgreeWithAWalk) {
    struct KeepTemplate {
        KeepTemplate() { StreamParserFactory::ReplaceForTest(STREAM_AVI, &MakeNull); }
        ~KeepTemplate() { StreamParserFactory::RestoreForTest(STREAM_AVI); }
    } keep;
    std::mt19937 rng(7);
    auto text = [](const char* s) { return Bytes(s, s + 4); };
    for (int i = 0; i < 300; ++i) {
        Bytes b(rng() % 64, 0x11);
        const size_t at = b.size();
        for (const Bytes& piece : {text("RIFF"), Bytes{0, 1, 0, 0}, text("AVI "), Bytes{'L'}})
            b.insert(b.end(), piece.begin(), piece.end());
        const int pieces = int(rng() % 8);
        for (int k = 0; k < pieces; ++k) {
            const char* tags[] = {"avih", "auds", "strf", "strh", "vids"};
            Bytes piece = text(tags[rng() % std::size(tags)]);
            // The fields an avih's scan skips end 40 bytes behind its tag.
            const size_t bodies[] = {0, 0, 35, 36, 37, rng() % 48};
            const size_t body = bodies[rng() % std::size(bodies)];
            for (size_t j = 0; j < body; ++j)
                piece.push_back(rng() % 4 == 0 ? "avihaudsstrf"[rng() % 12] : uint8_t(rng()));
            b.insert(b.end(), piece.begin(), piece.end());
        }
        b.resize(b.size() - std::min<size_t>(b.size() - at - 13, rng() % 8));  // cut short now and then
        SCOPED_TRACE(testing::Message() << "block " << i);
        g_detected = FrameInfo{};
        StreamDemuxer d(ContainerFormats());
        ASSERT_EQ(d.Detect(b.data(), int(b.size())), 0);
        const FrameInfo want = WalkAviHeaders(b, at);
        EXPECT_EQ(g_detected.nFrameRate, want.nFrameRate);
        EXPECT_EQ(g_detected.nWidth, want.nWidth);
        EXPECT_EQ(g_detected.nHeight, want.nHeight);
        EXPECT_EQ(g_detected.nSamplesPerSec, want.nSamplesPerSec);
        EXPECT_EQ(g_detected.nBitsPerSample, want.nBitsPerSample);
    }
}
