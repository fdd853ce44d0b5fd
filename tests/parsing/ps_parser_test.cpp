// The program-stream parser: PES payloads joined into access units behind
// the FD headers it writes, the size from the parameter set, sound behind
// its F0 header, and what it does with damaged and oversized input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_read.h"
#include "format_list.h"
#include "formats/bit_writer.h"
#include "parse_feed.h"
#include "ps.h"
#include "stream_demuxer.h"
#include "support/media_factory.h"
#include "support/ps_stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Nal(uint8_t header, const Bytes& rbsp) {
    Bytes out{0, 0, 0, 1, header};
    const Bytes escaped = Escape(rbsp);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

// A key frame's access unit: a Baseline parameter set of the given size,
// a picture parameter set and an IDR slice of filler bytes.
Bytes KeyUnit(int width, int height, size_t sliceBytes = 64) {
    BitWriter sps;
    sps.U(66, 8).U(0, 8).U(31, 8).Ue(0).Ue(0).Ue(2).Ue(1).U(0, 1);
    sps.Ue(uint64_t(width / 16 - 1)).Ue(uint64_t(height / 16 - 1)).U(1, 1).U(1, 1).U(0, 1).U(0, 1).Trailing();
    Bytes out = Nal(0x67, sps.Bytes());
    const Bytes pps = Nal(0x68, {0xCE, 0x38, 0x80});
    out.insert(out.end(), pps.begin(), pps.end());
    out.insert(out.end(), {0, 0, 0, 1, 0x65});
    for (size_t i = 0; i < sliceBytes; ++i)
        out.push_back(uint8_t(0x40 + i % 64));
    return out;
}

Bytes PUnit(size_t bytes, uint8_t seed) {
    Bytes out{0, 0, 0, 1, 0x41};
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(uint8_t(0x10 + (i + seed) % 200));
    return out;
}

Bytes Filler(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(0x11 + (i * 7 + seed) % 0xE0);  // never 00 00 01
    return out;
}

// The parser on a buffer of its own.
struct Fixture {
    std::unique_ptr<BYTE[]> buffer{new BYTE[StreamParser::kBufSize]};
    std::unique_ptr<PsParser> own{std::make_unique<PsParser>(buffer.get())};
    PsParser& parser = *own;
};

std::vector<TakenFrame> Parse(const Bytes& s) {
    Fixture f;
    return FeedInBlocks(f.parser, s, s.size());
}

// Summary's letters; a skipped piece is a D.
std::string Letters(const std::vector<TakenFrame>& frames) { return Summary(frames); }

// Bytes 1 to 4 behind a pack's start code, as the I-frame header carries them.
uint32_t PackClockBytes(const Bytes& s, size_t pack) {
    return uint32_t(s[pack + 5]) << 24 | uint32_t(s[pack + 6]) << 16 | uint32_t(s[pack + 7]) << 8 | s[pack + 8];
}

// nTimeMs of a frame whose pack carries the clock reference given (90 kHz).
uint32_t StampOf(uint64_t clock) { return uint32_t(clock / 90) + 1; }

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

TEST(PsParser, FramesOfOnePesEachAndTheirHeaders) {
    const Bytes key = KeyUnit(1920, 1088);
    const Bytes p1 = PUnit(300, 1), p2 = PUnit(40, 2);
    const Bytes alaw = Filler(320, 3);
    PsStreamWriter w;
    w.VideoFrame(key, true, 3600).AudioFrame(alaw, 3600).VideoFrame(p1, false, 7200).VideoFrame(p2, false, 10800);
    Fixture f;
    const std::vector<TakenFrame> got = FeedInBlocks(f.parser, w.Bytes(), w.Bytes().size());
    // The first P-frame after a key PES that completed its own unit is a
    // P-frame too.
    ASSERT_EQ(Letters(got), "I A P P");

    const TakenFrame& i = got[0];
    EXPECT_EQ(i.data, key);
    EXPECT_EQ(i.info.nWidth, 1920u);
    EXPECT_EQ(i.info.nHeight, 1080u);  // coded 1088
    EXPECT_EQ(i.info.nFrameRate, 25u);
    EXPECT_EQ(i.info.nEncodeType, Codec::kH264);
    ASSERT_EQ(i.frame.size(), key.size() + 16);
    EXPECT_EQ(Bytes(i.frame.begin(), i.frame.begin() + 8), (Bytes{0, 0, 1, 0xFD, 0, 25, 240, 135}));
    // The header keeps the pack's clock bytes; the record has the time.
    EXPECT_EQ(Le32(i.frame.data() + 8), PackClockBytes(w.Bytes(), 0));
    EXPECT_EQ(i.info.nTimeMs, StampOf(3600));
    EXPECT_EQ(i.info.tTime, 0u);
    EXPECT_EQ(Le32(i.frame.data() + 12), key.size());
    EXPECT_EQ(Bytes(i.frame.begin() + 16, i.frame.end()), key);

    const TakenFrame& a = got[1];
    EXPECT_EQ(a.info.nType, kFrameAudio);
    EXPECT_EQ(a.info.nEncodeType, Codec::kAlaw);
    EXPECT_EQ(a.info.nSamplesPerSec, 8000u);
    EXPECT_EQ(a.info.nBitsPerSample, 16u);
    EXPECT_EQ(a.info.nChannels, 1u);
    EXPECT_EQ(a.data, alaw);
    EXPECT_EQ(Bytes(a.frame.begin(), a.frame.begin() + 8), (Bytes{0, 0, 1, 0xF0, 0x0E, 0x02, 0x40, 0x01}));
    EXPECT_EQ(a.frame.size(), 328u);

    for (size_t n : {2, 3}) {
        const TakenFrame& p = got[n];
        const Bytes& unit = n == 2 ? p1 : p2;
        EXPECT_EQ(p.data, unit);
        EXPECT_EQ(p.info.nWidth, 1920u);  // the last learnt size
        EXPECT_EQ(p.info.nHeight, 1080u);
        ASSERT_EQ(p.frame.size(), unit.size() + 8);
        EXPECT_EQ(Bytes(p.frame.begin(), p.frame.begin() + 4), (Bytes{0, 0, 1, 0xFC}));
        EXPECT_EQ(Le32(p.frame.data() + 4), unit.size());
    }
}

TEST(PsParser, SizesBeyondTheHeaderBytesStayInTheRecord) {
    struct Case {
        int width, height;
        uint8_t w8, h8;
    };
    for (const Case c :
         {Case{704, 576, 88, 72}, Case{2048, 1088, 255, 135}, Case{2560, 1440, 255, 180}, Case{4096, 2160, 255, 255}}) {
        SCOPED_TRACE(c.width);
        PsStreamWriter w;
        w.VideoFrame(KeyUnit(c.width, c.height), true, 3600);
        const std::vector<TakenFrame> got = Parse(w.Bytes());
        ASSERT_EQ(Letters(got), "I");
        EXPECT_EQ(got[0].info.nWidth, uint32_t(c.width));
        EXPECT_EQ(got[0].info.nHeight, uint32_t(c.height == 1088 ? 1080 : c.height));
        EXPECT_EQ(got[0].frame[6], c.w8);
        EXPECT_EQ(got[0].frame[7], c.h8);
    }
}

// Streams as x264 makes them: the size is the frame's as shown, both fields
// of an interlaced camera stream and the cropped rows gone, and the header
// bytes follow it in 8-pixel steps. (Interlaced P-frames begin with a
// picture-timing unit, so each goes out when the next frame begins.)
TEST(PsParser, EncodedStreamsKeepTheirShownSize) {
    struct Case {
        const char* name;
        int width, height;
        H264Options options;
        uint8_t w8, h8;
    } cases[] = {
        {"interlaced 704x576", 704, 576, {"main", "interlaced=1"}, 88, 72},
        {"interlaced, cropped 1920x1080", 1920, 1080, {"high", "interlaced=1"}, 240, 135},
        {"cropped 640x360", 640, 360, {"high", ""}, 80, 45},
        {"cropped 350x286", 350, 286, {"main", ""}, 43, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const H264Stream video = MediaFactory::EncodeH264(c.width, c.height, 3, 25, 3, 0, c.options);
        PsStreamWriter w;
        for (size_t i = 0; i < video.units.size(); ++i)
            w.VideoFrame(video.units[i].bytes, video.units[i].key, 3600 * (i + 1));
        const std::vector<TakenFrame> got = Parse(w.Bytes());
        const std::string letters = Letters(got);
        ASSERT_TRUE(letters == "I P P" || letters == "I D P D") << letters;
        for (const TakenFrame& t : got) {
            if (t.info.nFrameLen == 0)
                continue;
            EXPECT_EQ(t.info.nWidth, uint32_t(c.width));
            EXPECT_EQ(t.info.nHeight, uint32_t(c.height));
        }
        EXPECT_EQ(got[0].frame[6], c.w8);
        EXPECT_EQ(got[0].frame[7], c.h8);
    }
}

TEST(PsParser, AKeyFrameWithoutAParameterSetKeepsTheLastSize) {
    Bytes idrOnly{0, 0, 0, 1, 0x65};
    const Bytes rest = Filler(60, 1);
    idrOnly.insert(idrOnly.end(), rest.begin(), rest.end());
    PsStreamWriter w;
    w.VideoFrame(KeyUnit(704, 576), true, 3600).VideoFrame(PUnit(20, 2), false, 7200);
    w.VideoFrame(idrOnly, true, 10800).VideoFrame(PUnit(20, 3), false, 14400);
    const std::vector<TakenFrame> got = Parse(w.Bytes());
    ASSERT_EQ(Letters(got), "I P I P");
    for (const TakenFrame& t : got) {
        EXPECT_EQ(t.info.nWidth, 704u);
        EXPECT_EQ(t.info.nHeight, 576u);
    }
    EXPECT_EQ(got[2].frame[6], 88);
    EXPECT_EQ(got[2].frame[7], 72);
}

TEST(PsParser, AFrameOverSeveralPesGoesOutWhenTheNextBegins) {
    // An I-frame of 70,000 bytes: a PES of 65,000 and one of 5,000.
    const Bytes key = Joined({KeyUnit(352, 288), Filler(70000 - KeyUnit(352, 288).size(), 4)});
    const Bytes p1 = PUnit(500, 5);
    PsStreamWriter w;
    w.VideoFrame(key, true, 3600).VideoFrame(p1, false, 7200);
    const std::vector<TakenFrame> got = Parse(w.Bytes());
    ASSERT_EQ(Letters(got), "D D I P");
    EXPECT_EQ(got[0].info.nFrameLen, 0u);
    EXPECT_EQ(got[0].info.nVariant, 1u);
    EXPECT_EQ(got[2].data, key);
    EXPECT_EQ(got[2].info.nWidth, 352u);
    EXPECT_EQ(got[2].info.nHeight, 288u);
    EXPECT_EQ(Le32(got[2].frame.data() + 12), 70000u);
    EXPECT_EQ(got[3].data, p1);

    // A P-frame over two PES takes the P subtype from the key PES before.
    const Bytes bigP = Joined({PUnit(10, 6), Filler(66000, 7)});
    PsStreamWriter w2;
    w2.VideoFrame(KeyUnit(352, 288), true, 3600).VideoFrame(bigP, false, 7200).VideoFrame(p1, false, 10800);
    const std::vector<TakenFrame> got2 = Parse(w2.Bytes());
    ASSERT_EQ(Letters(got2), "I D D P P");
    EXPECT_EQ(got2[3].data, bigP);
    // Its own time stamp, not the key frame's.
    EXPECT_EQ(got2[0].info.nTimeMs, StampOf(3600));
    EXPECT_EQ(got2[3].info.nTimeMs, StampOf(7200));
}

TEST(PsParser, PackTimesAndPesLengths) {
    const Bytes p1 = PUnit(20, 8);
    PsStreamWriter w;
    // A pack with zero clock bytes still stamps its frame.
    w.PackHeader(0, true).Pes(PsStreamWriter::kVideoId, p1, 3600);
    // A packet length shorter than its header: the payload is the packet
    // length's bytes behind the header.
    const Bytes p2 = PUnit(1, 9);  // six bytes
    w.PackHeader(7200).Pes(PsStreamWriter::kVideoId, p2, 7200, 5, uint16_t(p2.size()));
    // A PES behind a pack but no time stamp in the PES: the pack gives it.
    w.PackHeader(10800).Pes(PsStreamWriter::kVideoId, p1, std::nullopt);
    // A payload too short to hold a unit header, at the very end of the
    // block: not read past, and no unit ends with it.
    w.PackHeader(14400).Pes(PsStreamWriter::kVideoId, Bytes{0, 0, 0, 1}, 14400);
    const std::vector<TakenFrame> got = Parse(w.Bytes());
    ASSERT_EQ(Letters(got), "P P P D");
    EXPECT_EQ(got[0].info.nTimeMs, StampOf(0));
    EXPECT_EQ(got[0].data, p1);
    EXPECT_EQ(got[1].data, p2);
    EXPECT_EQ(got[2].data, p1);
    EXPECT_EQ(got[2].info.nTimeMs, StampOf(10800));
}

// Each frame's time comes from the clock reference of the pack it began in,
// in milliseconds and seconds, and goes on across the clock's 33-bit wrap;
// a frame that began without a pack has none. The I-frame header keeps the
// pack's clock bytes as they came.
TEST(PsParser, FramesTakeTheirTimeFromTheClockReference) {
    constexpr uint64_t kWrap = uint64_t{1} << 33;
    const uint64_t start = kWrap - 3 * 3600;  // the clock wraps at the fourth frame
    PsStreamWriter w;
    std::vector<size_t> packs;
    for (int i = 0; i < 6; ++i) {
        packs.push_back(w.Bytes().size());
        w.VideoFrame(i % 3 == 0 ? KeyUnit(352, 288) : PUnit(30, uint8_t(i)), i % 3 == 0,
                     (start + uint64_t(i) * 3600) % kWrap);
    }
    // A frame without a pack of its own, and a key frame behind it.
    w.Pes(PsStreamWriter::kVideoId, PUnit(30, 9), std::nullopt);
    packs.push_back(w.Bytes().size());
    w.VideoFrame(KeyUnit(352, 288), true, 7 * 3600 - 3 * 3600);
    const std::vector<TakenFrame> got = Parse(w.Bytes());
    ASSERT_EQ(Letters(got), "I P P I P P P I");
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameInfo& f = got[i].info;
        if (i == 6) {
            EXPECT_EQ(f.nTimeMs, 0u);
            EXPECT_EQ(f.tTime, 0u);
            continue;
        }
        const uint64_t clock = start + (i == 7 ? 7 : i) * 3600;
        EXPECT_EQ(f.nTimeMs, StampOf(clock));
        EXPECT_EQ(f.tTime, uint32_t(clock / 90000));
        if (f.nSubType == kVideoI) {
            EXPECT_EQ(Le32(got[i].frame.data() + 8), PackClockBytes(w.Bytes(), packs[i == 7 ? 6 : i]));
        }
    }
    EXPECT_EQ(got[4].info.nTimeMs - got[2].info.nTimeMs, 80u);
}

TEST(PsParser, DamageDropsTheUnitAndThePiecesBehindIt) {
    const Bytes key = KeyUnit(352, 288);
    const Bytes bigP = Joined({PUnit(10, 1), Filler(130000, 2)});  // three PES
    PsStreamWriter w;
    w.VideoFrame(key, true, 3600);
    // The first PES of the P-frame followed by a padding stream: invalid.
    w.PackHeader(7200).Pes(PsStreamWriter::kVideoId, std::span(bigP).subspan(0, 65000), 7200);
    w.Raw(Bytes{0, 0, 1, 0xBE, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF});
    w.Pes(PsStreamWriter::kVideoId, std::span(bigP).subspan(65000, 65000), std::nullopt);
    w.Pes(PsStreamWriter::kVideoId, std::span(bigP).subspan(130000), std::nullopt);
    w.VideoFrame(key, true, 10800).VideoFrame(PUnit(30, 3), false, 14400);
    const std::vector<TakenFrame> got = Parse(w.Bytes());
    // The rest of the damaged frame is passed over, not decoded as a unit.
    ASSERT_EQ(Letters(got), "I P! D D I P");
    EXPECT_EQ(got[4].data, key);

    // Unknown stream ids between packets are passed over; the PES before one
    // is invalid.
    PsStreamWriter w2;
    w2.VideoFrame(key, true, 3600).Pes(0xE1, PUnit(20, 4), 3600).VideoFrame(PUnit(20, 5), false, 7200);
    EXPECT_EQ(Letters(Parse(w2.Bytes())), "I! P");
}

TEST(PsParser, NothingIsWrittenPastItsAreas) {
    // Nine PES of 65,000 bytes outgrow the 511,984-byte assembly buffer at
    // the eighth: that frame is handed on invalid and its last PES passed
    // over; the next frame is whole.
    const Bytes huge = Joined({KeyUnit(352, 288), Filler(9 * 65000 - KeyUnit(352, 288).size(), 5)});
    const Bytes key = KeyUnit(352, 288);
    PsStreamWriter w;
    w.VideoFrame(huge, true, 3600).VideoFrame(key, true, 7200);
    // Sound: 4,092 bytes are framed, 4,093 passed over.
    w.AudioFrame(Filler(4092, 6), 7200).AudioFrame(Filler(4093, 7), 7200);
    const std::vector<TakenFrame> got = Parse(w.Bytes());
    ASSERT_EQ(Letters(got), "D D D D D D D P! D I A D");
    EXPECT_EQ(got[9].data, key);
    EXPECT_EQ(got[10].data.size(), 4092u);
    EXPECT_EQ(got[10].frame.size(), 4100u);
}

TEST(PsParser, BlockBoundariesDoNotChangeTheFrames) {
    const Bytes key = KeyUnit(352, 288, 600);
    PsStreamWriter w;
    w.Raw(Filler(11, 1)).VideoFrame(key, true, 3600).AudioFrame(Filler(320, 2), 3600);
    w.VideoFrame(PUnit(200, 3), false, 7200).AudioFrame(Filler(160, 4), 7200).VideoFrame(PUnit(3, 5), false, 10800);
    w.VideoFrame(key, true, 14400);
    const Bytes& s = w.Bytes();
    const std::vector<TakenFrame> whole = Parse(s);
    ASSERT_EQ(Letters(whole), "I A P A P I");
    auto same = [&](const std::vector<TakenFrame>& got, const std::string& how) {
        ASSERT_EQ(got.size(), whole.size()) << how;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frame, whole[i].frame) << how << " frame " << i;
            EXPECT_EQ(got[i].data, whole[i].data) << how << " frame " << i;
            EXPECT_EQ(got[i].info.tTime, whole[i].info.tTime) << how << " frame " << i;
        }
    };
    for (size_t cut = 1; cut < s.size(); ++cut) {
        Fixture f;
        same(FeedCut(f.parser, s, {cut}), "cut at " + std::to_string(cut));
        if (HasFailure())
            return;
    }
    for (size_t block : {1, 2, 3, 5, 16, 17, 1000}) {
        Fixture f;
        same(FeedInBlocks(f.parser, s, block), "blocks of " + std::to_string(block));
    }
}

TEST(PsParser, ResetAndNewBlocksForgetTheFrameInHand) {
    const Bytes key = Joined({KeyUnit(640, 480), Filler(66000, 1)});
    PsStreamWriter w;
    w.VideoFrame(key, true, 3600);
    const size_t keyEnd = w.Bytes().size();
    w.VideoFrame(PUnit(100, 2), false, 7200);
    const Bytes& s = w.Bytes();
    {
        // Reset drops the assembled pieces and the learnt size.
        Fixture f;
        std::vector<TakenFrame> got = FeedCut(f.parser, std::span(s).subspan(0, keyEnd), {});
        EXPECT_EQ(Letters(got), "D D");
        f.parser.Reset(1);
        got.clear();
        FeedBlock(f.parser, std::span(s).subspan(keyEnd), &got);
        ASSERT_EQ(Letters(got), "P");
        EXPECT_EQ(got[0].info.nWidth, 0u);
    }
    {
        // The next frame's first PES, held back while the unit before it went
        // out, goes with the next block.
        Fixture f;
        std::unique_ptr<uint8_t[]> block(new uint8_t[s.size()]);
        std::copy(s.begin(), s.end(), block.get());
        ASSERT_EQ(f.parser.InputData(block.get(), int(s.size())), 0);
        std::string letters;
        for (int i = 0; i < 3; ++i) {
            FrameInfo* fr = f.parser.GetNextFrame();
            ASSERT_NE(fr, nullptr);
            letters += fr->nFrameLen ? (fr->nSubType == kVideoI ? 'I' : 'P') : 'D';
        }
        EXPECT_EQ(letters, "DDI");
        const uint8_t more[16] = {};
        f.parser.InputData(more, sizeof(more));
        EXPECT_EQ(f.parser.GetNextFrame(), nullptr);
    }
}

TEST(PsParser, TheDemultiplexerFindsAProgramStream) {
    PsStreamWriter w;
    w.VideoFrame(KeyUnit(352, 288), true, 3600).AudioFrame(Filler(320, 1), 3600).VideoFrame(PUnit(50, 2), false, 7200);
    StreamDemuxer d(ContainerFormats());
    const std::vector<TakenFrame> got = FeedInBlocks(d, w.Bytes(), 1400);
    EXPECT_EQ(d.GetType(), STREAM_PS);
    ASSERT_EQ(Letters(got), "I A P");
    EXPECT_EQ(got[0].info.nWidth, 352u);
}
