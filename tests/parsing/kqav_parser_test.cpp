#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kqav.h"
#include "parse_feed.h"
#include "support/kqav_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Parser = ::Parser<KQAVParser>;

const uint32_t kTime = PackTime(2024, 5, 17, 12, 30, 15);

// I, P, audio, text, rectangle, B, P: every kind of frame the format has.
KqavWriter MixedStream() {
    KqavWriter w;
    KqavVideoParams vp;
    w.IFrame(vp, FillerPayload(900, 1), 10, kTime);
    w.PFrame(FillerPayload(300, 2), 11, kTime);
    w.Audio({}, FillerPayload(320, 3), 0, kTime);
    w.Text("camera 7", 0, kTime);
    w.Frame(kKqavData, kKqavRectSubType, {}, FillerPayload(40, 4), 0, kTime);
    w.PFrame(FillerPayload(120, 5), 12, kTime, true);
    w.PFrame(FillerPayload(1, 6), 13, kTime);
    return w;
}

// The frames written, against what a parser handed out for them.
void ExpectWrittenFrames(const KqavWriter& w, const std::vector<TakenFrame>& got, const std::string& how) {
    const Bytes& s = w.Bytes();
    ASSERT_EQ(got.size(), w.Units().size()) << how;
    for (size_t i = 0; i < got.size(); ++i) {
        const WrittenUnit& u = w.Units()[i];
        const TakenFrame& t = got[i];
        ASSERT_NE(t.info.nDataLen, 0u) << how << " frame " << i;
        EXPECT_EQ(t.frame, Bytes(s.begin() + u.offset, s.begin() + u.End())) << how << " frame " << i;
        if (t.info.nType == kFrameData && t.info.nSubType == kDataText)
            continue;  // the text copy; checked on its own
        EXPECT_EQ(t.data, Bytes(u.Payload(s).begin(), u.Payload(s).end())) << how << " frame " << i;
    }
}

TEST(KQAVParser, FramesAsRecorded) {
    UseUtc();
    KqavWriter w = MixedStream();
    std::vector<TakenFrame> out = Parser().Feed(w.Bytes());
    ASSERT_EQ(Summary(out), "I P A D D P P");
    ExpectWrittenFrames(w, out, "whole");
    const FrameInfo& i = out[0].info;
    EXPECT_EQ(i.nEncodeType, Codec::kH264);
    EXPECT_EQ(i.nVariant, 2u);
    EXPECT_EQ(i.nFrameRate, 25u);
    EXPECT_EQ(i.nWidth, 704u);
    EXPECT_EQ(i.nHeight, 576u);
    EXPECT_EQ(i.nPostMode, 2u);
    EXPECT_EQ(i.nFrameLen, 24u + 8 + 900 + 8);
    EXPECT_EQ(i.pData, i.pFrame + 32);
    EXPECT_EQ(i.nYear, 2024u);
    EXPECT_EQ(i.nSecond, 15u);
    EXPECT_EQ(i.tTime, 1715949015u);
    EXPECT_EQ(out[1].info.nEncodeType, Codec::kH264);  // the codec of the last I-frame
    EXPECT_EQ(out[5].info.nSubType, kVideoB);
    const FrameInfo& a = out[2].info;
    EXPECT_EQ(a.nEncodeType, Codec::kAlaw);
    EXPECT_EQ(a.nChannels, 1u);
    EXPECT_EQ(a.nSamplesPerSec, 8000u);
    EXPECT_EQ(out[3].info.nSubType, kDataText);
    EXPECT_EQ(out[4].info.nSubType, kDataRect);
}

TEST(KQAVParser, IFrameBlocksCodecsAndScanModes) {
    // Not set by the frame, so not checked: variant 0 (codec 1 keeps the
    // record's), post mode 9 (scan mode 3 keeps it).
    struct Case {
        uint8_t codec, scan;
        bool codecFirst;
        const char* summary;
        Codec encodeType;
        uint32_t variant, postMode;
    } cases[] = {
        {2, 0, false, "I I", Codec::kH264, 2, 2},  {2, 1, true, "I I", Codec::kH264, 2, 1},
        {8, 2, false, "I I", Codec::kH264, 1, 0},  {1, 2, true, "I I", Codec::kMpeg4, 0, 0},
        {1, 3, false, "I I", Codec::kMpeg4, 0, 9}, {3, 0, false, "D! I", Codec::kNone, 0, 9},
        {0, 0, true, "D! I", Codec::kNone, 0, 9},
    };
    for (const Case& c : cases) {
        KqavVideoParams vp;
        vp.codec = c.codec;
        vp.scanMode = c.scan;
        vp.codecBlockFirst = c.codecFirst;
        vp.width = 352;
        vp.height = 288;
        KqavWriter w;
        w.IFrame(vp, FillerPayload(100, 1), 1, kTime);
        w.IFrame({}, FillerPayload(100, 2), 2, kTime);  // a good one behind it
        std::vector<TakenFrame> out = Parser().Feed(w.Bytes());
        ASSERT_EQ(Summary(out), c.summary) << int(c.codec);
        EXPECT_EQ(out[1].data, FillerPayload(100, 2));
        if (out[0].info.nType != kFrameVideo)
            continue;
        const FrameInfo& f = out[0].info;
        EXPECT_EQ(f.nEncodeType, c.encodeType) << int(c.codec);
        EXPECT_EQ(f.nWidth, 352u);
        EXPECT_EQ(f.nHeight, 288u);
        if (c.variant) {
            EXPECT_EQ(f.nVariant, c.variant) << int(c.codec);
        }
        if (c.postMode != 9) {
            EXPECT_EQ(f.nPostMode, c.postMode) << int(c.scan);
        }
    }
}

// Every split of the first frames in two, and blocks of small sizes: the
// same frames, their bytes as written.
TEST(KQAVParser, BlockSplitsDoNotChangeTheFrames) {
    KqavWriter w = MixedStream();
    const Bytes& s = w.Bytes();
    const size_t firstFrames = w.Units()[4].End();
    for (size_t cut = 1; cut < firstFrames; ++cut) {
        Parser p;
        std::vector<TakenFrame> out = FeedCut(p.p, s, {cut});
        ExpectWrittenFrames(w, out, "cut at " + std::to_string(cut));
        if (::testing::Test::HasFailure())
            return;
    }
    for (size_t block : {1, 2, 3, 5, 7, 16, 23, 24, 25, 33, 1000}) {
        Parser p;
        std::vector<TakenFrame> out = FeedInBlocks(p.p, s, block);
        ExpectWrittenFrames(w, out, "blocks of " + std::to_string(block));
        EXPECT_EQ(std::string(out[3].data.begin(), out[3].data.end()), "camera 7");
    }
}

// A checksum off by one, a total length below header, extension and
// trailer: one invalid record each, the frame behind delivered.
TEST(KQAVParser, RejectedHeadersKeepTheFramingIntact) {
    struct Case {
        const char* name;
        int checksumDelta;
        int64_t total;  // -1: as written
    } cases[] = {
        {"checksum +1", 1, -1},
        {"checksum -1", -1, -1},
        {"total below 32 + extension", 0, 39},
        {"total 0", 0, 0},
    };
    for (const Case& c : cases) {
        KqavWriter w;
        w.PFrame(FillerPayload(50, 1), 1, kTime);
        if (c.checksumDelta)
            w.ChecksumOffNext(c.checksumDelta);
        if (c.total >= 0)
            w.AnnounceNext(uint32_t(c.total));
        w.IFrame({}, FillerPayload(300, 2), 2, kTime);
        w.IFrame({}, FillerPayload(300, 3), 3, kTime).PFrame(FillerPayload(30, 4), 4, kTime);
        for (size_t block : {w.Bytes().size(), size_t(1), size_t(7)}) {
            Parser p;
            std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), block);
            EXPECT_EQ(Summary(out), "P D! I P") << c.name << ", blocks of " << block;
            if (out.size() == 4) {
                EXPECT_EQ(out[2].data, FillerPayload(300, 3)) << c.name;
                EXPECT_EQ(out[1].info.nFrameLen, 12u) << c.name;
            }
        }
    }
}

// Headers that are never usable, block after block: nothing is held back
// waiting for them, and the good frames among them come through.
TEST(KQAVParser, DamagedHeadersDoNotHoldTheStream) {
    Parser p;
    size_t good = 0;
    for (int block = 0; block < 200; ++block) {
        KqavWriter w;
        for (int i = 0; i < 100; ++i)
            w.ChecksumOffNext().PFrame(FillerPayload(40, i), uint32_t(i), kTime);
        w.IFrame({}, FillerPayload(60, 1), uint32_t(block), kTime);
        std::vector<TakenFrame> out;
        FeedBlock(p.p, w.Bytes(), &out);
        for (const TakenFrame& t : out)
            good += t.info.nDataLen != 0;
        EXPECT_LT(p.p.HeldBytes(), 200u);
    }
    EXPECT_EQ(good, 200u);
}

// After an I-frame numbered 4, P-frames 5, 6, 6, 7 follow on; 9 after 7 is
// out of sequence and delivered invalid, 10 after it follows on again.
TEST(KQAVParser, OutOfSequenceFramesInvalidWithExactFraming) {
    KqavWriter w;
    w.IFrame({}, FillerPayload(200, 1), 4, kTime);
    for (uint32_t seq : {5u, 6u, 6u, 7u, 9u, 10u})
        w.PFrame(FillerPayload(100, seq), seq, kTime, seq == 6);
    w.Audio({}, FillerPayload(80, 2), 0, kTime);
    for (size_t block : {w.Bytes().size(), size_t(1), size_t(13)}) {
        Parser p;
        std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), block);
        ASSERT_EQ(Summary(out), "I P P P P P! P A") << block;
        // The invalid frame is cut where it was written, so every frame
        // behind it stands at its own bytes.
        const WrittenUnit& u = w.Units()[5];
        EXPECT_EQ(out[5].info.nFrameLen, u.size);
        EXPECT_EQ(out[5].frame, Bytes(w.Bytes().begin() + u.offset, w.Bytes().begin() + u.End()));
        EXPECT_EQ(out[6].data, FillerPayload(100, 10));
        EXPECT_EQ(out[7].data, FillerPayload(80, 2));
    }
    // The input ends one byte before the out-of-sequence frame's end: it is
    // never handed out as a valid frame missing its last byte.
    Bytes cut(w.Bytes().begin(), w.Bytes().begin() + std::ptrdiff_t(w.Units()[5].End() - 1));
    Parser p;
    std::vector<TakenFrame> out = p.Feed(cut);
    for (const TakenFrame& t : out)
        EXPECT_FALSE(t.info.nType == kFrameVideo && t.info.nSubType == kVideoP && t.info.nDataLen == 99);
}

TEST(KQAVParser, TextFrames) {
    struct Case {
        const char* name;
        std::string text;
        int64_t announced;  // -1: the text's own length
        size_t tail;        // payload bytes behind the text
        bool valid;
    } cases[] = {
        {"length 11", "hello world", -1, 0, true},
        {"bytes behind the text", "abc", -1, 5, true},
        {"empty text", "", -1, 0, false},  // a text of 0 bytes has no payload to give
        {"one byte too long", "hello", 6, 0, false},
        {"length near 4 GiB", "hello", 0xFFFFFFF0, 0, false},
        {"length 2 GiB", "hello", 0x80000000, 0, false},
    };
    for (const Case& c : cases) {
        KqavWriter w;
        w.IFrame({}, FillerPayload(50, 1), 1, kTime);
        Bytes tail(c.tail, 'x');
        w.Text(c.text, 0, kTime, c.announced, tail);
        w.PFrame(FillerPayload(30, 2), 2, kTime);
        for (size_t block : {w.Bytes().size(), size_t(1), size_t(30)}) {
            const Bytes before = w.Bytes();
            Parser p;
            std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), block);
            ASSERT_EQ(out.size(), 3u) << c.name;
            const TakenFrame& t = out[1];
            EXPECT_EQ(t.info.nType, kFrameData) << c.name;
            EXPECT_EQ(out[2].info.nDataLen, 30u) << c.name;
            if (!c.valid) {
                EXPECT_EQ(t.info.nDataLen, 0u) << c.name;
                continue;
            }
            EXPECT_EQ(t.info.nSubType, kDataText) << c.name;
            EXPECT_EQ(std::string(t.data.begin(), t.data.end()), c.text) << c.name;
            // A string the consumer may read up to its zero byte.
            EXPECT_EQ(t.info.pData[t.info.nDataLen], 0) << c.name;
            EXPECT_EQ(w.Bytes(), before);
        }
    }
}

// Data frames always set their sub type: a record last used by a text, a P-
// or a B-frame never turns the next binary data frame into a text or a mask.
// Records come back after kInitialRecords frames when each is taken at once.
TEST(KQAVParser, DataFramesAlwaysSetTheirSubType) {
    KqavWriter w;
    w.Text("stamp", 0, kTime).PFrame(FillerPayload(20, 1), 1, kTime).PFrame(FillerPayload(20, 2), 2, kTime, true);
    while (w.Units().size() < FramePool::kInitialRecords)
        w.Audio({}, FillerPayload(20, 3), 0, kTime);
    w.Frame(kKqavData, 0, {}, FillerPayload(20, 4), 0, kTime);
    w.Frame(kKqavData, 9, {}, FillerPayload(20, 5), 0, kTime);
    w.Frame(0x42, kKqavRectSubType, {}, FillerPayload(20, 6), 0, kTime);       // unknown type: data
    w.Frame(kKqavData, kKqavTextSubType, {}, FillerPayload(20, 7), 0, kTime);  // no "TEXT"
    w.Frame(kKqavData, kKqavRectSubType, {}, FillerPayload(20, 8), 0, kTime);
    Parser p;
    std::vector<TakenFrame> out;
    for (const WrittenUnit& u : w.Units())
        FeedBlock(p.p, std::span<const uint8_t>(w.Bytes()).subspan(u.offset, u.size), &out);
    ASSERT_EQ(out.size(), w.Units().size());
    const size_t first = FramePool::kInitialRecords;
    EXPECT_EQ(out[0].info.nSubType, kDataText);
    const uint32_t want[] = {0, 0, 0, 0, kDataRect};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out[first + i].info.nType, kFrameData) << i;
        EXPECT_EQ(out[first + i].info.nSubType, want[i]) << i;
        EXPECT_NE(out[first + i].info.nDataLen, 0u) << i;
    }
}

// The header waits for 20 bytes behind the magic and for whatever the frame
// type reads at offset 24: 8 bytes of an I-frame, 4 of audio, even when the
// extension length says fewer.
TEST(KQAVParser, HeaderWaitsForTheBytesItReads) {
    KqavWriter w;
    Bytes blocksInPayload = {0x80, 0, 44, 36, 0x81, 0, 2, 25};
    Bytes payload = blocksInPayload;
    Bytes rest = FillerPayload(100, 1);
    payload.insert(payload.end(), rest.begin(), rest.end());
    w.ExtLenNext(0).Frame(kKqavIFrame, 0, {}, payload, 1, kTime);
    Bytes audio = {0, 2, 10, 3};
    w.ExtLenNext(0).Frame(kKqavAudio, 0, {}, audio, 0, kTime);
    w.PFrame(FillerPayload(10, 2), 2, kTime);
    const Bytes& s = w.Bytes();
    const size_t audioAt = w.Units()[1].offset;
    for (std::vector<size_t> cuts : {std::vector<size_t>{23, 24, 27}, {24, 28, 31}, {audioAt + 24, audioAt + 26}}) {
        Parser p;
        std::vector<TakenFrame> out = FeedCut(p.p, s, cuts);
        ASSERT_EQ(Summary(out), "I A P");
        EXPECT_EQ(out[0].info.nWidth, 352u);
        EXPECT_EQ(out[0].info.nHeight, 288u);
        EXPECT_EQ(out[0].data, payload);
        EXPECT_EQ(out[1].info.nEncodeType, Codec::kUlaw);  // 10 stands for mu-law
        EXPECT_EQ(out[1].info.nChannels, 2u);
        EXPECT_EQ(out[1].info.nSamplesPerSec, 11025u);
    }
}

TEST(KQAVFileHeader, ChecksumAndLengthWindow) {
    struct Case {
        int64_t total;
        int checksumDelta;
        bool valid;
    } cases[] = {{40, 0, true},      {5, 0, true},   {4, 0, false},  {512000, 0, true},
                 {512001, 0, false}, {-1, 0, false}, {40, 1, false}, {40, -1, false}};
    for (const Case& c : cases) {
        KqavWriter w;
        w.AnnounceNext(uint32_t(c.total)).ChecksumOffNext(c.checksumDelta).PFrame({}, 1, kTime);
        EXPECT_EQ(kqav::FileHeaderValid(w.Bytes().data()), c.valid) << c.total << " " << c.checksumDelta;
        EXPECT_EQ(kqav::ChecksumOk(w.Bytes().data()), c.checksumDelta == 0);
    }
}

}  // namespace
