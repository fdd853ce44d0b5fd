#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ed.h"
#include "parse_feed.h"
#include "support/ed_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Parser = ::Parser<EdStreamParser>;

TEST(EdStreamParser, CodecIdsAndVideoFields) {
    struct Case {
        uint8_t id;
        Codec encodeType;
    } cases[] = {{1, Codec::kMpeg4},     {2, Codec::kH264}, {3, Codec::kUndecoded}, {4, Codec::kSvac},
                 {5, Codec::kSvacReset}, {0, Codec::kH264}, {9, Codec::kH264}};
    for (const Case& c : cases) {
        EdVideoParams vp;
        vp.codecId = c.id;
        vp.frameRate = 12;
        vp.width = 352;
        vp.height = 290;
        EdWriter w;
        w.IFrame(vp, FillerPayload(100, 1), 7).PFrame(vp, FillerPayload(50, 2), 8);
        std::vector<TakenFrame> out = Parser().Feed(w.Bytes());
        ASSERT_EQ(Summary(out), "I P") << int(c.id);
        for (const TakenFrame& t : out) {
            EXPECT_EQ(t.info.nEncodeType, c.encodeType) << int(c.id);
            EXPECT_EQ(t.info.nFrameRate, 12u);
            EXPECT_EQ(t.info.nWidth, 352u);
            EXPECT_EQ(t.info.nHeight, 290u);
        }
        EXPECT_EQ(out[0].data, FillerPayload(100, 1));
        EXPECT_EQ(out[0].info.nFrameLen, 124u);
    }
}

// Two blocks with length bytes 08 00 and 10 00 take 12 + 20 bytes: the
// payload length stands at 52, the payload at 56. Length bytes FC 01 give
// 256 (the carry of byte 2 + 4 meets bit 8), not 512.
TEST(EdStreamParser, ExtensionBlockLengths) {
    EXPECT_EQ(EdBlockLength(0x08, 0x00), 12u);
    EXPECT_EQ(EdBlockLength(0x10, 0x00), 20u);
    EXPECT_EQ(EdBlockLength(0xFC, 0x01), 256u);
    EXPECT_EQ(EdBlockLength(0xFF, 0xFF), 0xFF03u);
    std::vector<EdExtBlock> blocks = {EdExtBlock::WithLengthBytes(1, 0x08, 0x00),
                                      EdExtBlock::WithLengthBytes(2, 0x10, 0x00)};
    std::vector<EdExtBlock> carry = {EdExtBlock::WithLengthBytes(3, 0xFC, 0x01)};
    EdWriter w;
    w.IFrame({}, FillerPayload(200, 1), 1, blocks).PFrame({}, FillerPayload(90, 2), 2, carry);
    for (size_t block : {w.Bytes().size(), size_t(1), size_t(21), size_t(53)}) {
        Parser p;
        std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), block);
        ASSERT_EQ(Summary(out), "I P") << block;
        EXPECT_EQ(out[0].info.pData - out[0].info.pFrame, 56) << block;
        EXPECT_EQ(out[0].info.nFrameLen, 256u);
        EXPECT_EQ(out[0].data, FillerPayload(200, 1));
        EXPECT_EQ(out[1].info.pData - out[1].info.pFrame, 24 + 256);
        EXPECT_EQ(out[1].data, FillerPayload(90, 2));
        const WrittenUnit& u = w.Units()[1];
        EXPECT_EQ(out[1].frame, Bytes(w.Bytes().begin() + u.offset, w.Bytes().begin() + u.End()));
    }
}

// Announced extension blocks of 819,200 bytes or more make the frame invalid
// at once instead of holding the stream; the scan resumes behind the start
// code and finds the next frame.
TEST(EdStreamParser, ExtensionBound) {
    struct Case {
        const char* name;
        size_t blocks;  // of 0xFF03 bytes each
        const char* summary;
    } cases[] = {
        {"12 blocks: 783,396 bytes", 12, "I P"},
        {"13 blocks: 848,679 bytes", 13, "D! I P"},
    };
    for (const Case& c : cases) {
        std::vector<EdExtBlock> blocks(c.blocks, EdExtBlock::WithLengthBytes(1, 0xFF, 0xFF));
        for (EdExtBlock& b : blocks)
            b.body.assign(b.body.size(), 0x55);  // no start code inside
        EdWriter w;
        w.IFrame({}, FillerPayload(100, 1), 1, blocks);
        if (c.blocks == 13)
            w.IFrame({}, FillerPayload(100, 3), 1);
        w.PFrame({}, FillerPayload(40, 2), 2);
        Parser p;
        std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), 65536);
        ASSERT_EQ(Summary(out), c.summary) << c.name;
        EXPECT_EQ(out.back().data, FillerPayload(40, 2)) << c.name;
        EXPECT_LT(p.p.HeldBytes(), 65536u) << c.name;
    }
    // A payload length that takes the frame past 32 bits: invalid, and the
    // frame behind it is found.
    EdWriter w;
    w.AnnounceNext(0xFFFFFFF0)
        .IFrame({}, FillerPayload(100, 1), 1, std::vector<EdExtBlock>{EdExtBlock::WithLengthBytes(1, 0x30, 0x00)});
    w.IFrame({}, FillerPayload(60, 2), 2);
    std::vector<TakenFrame> out = Parser().Feed(w.Bytes());
    ASSERT_EQ(Summary(out), "D! I");
    EXPECT_EQ(out[1].data, FillerPayload(60, 2));
}

// P-frames 254, 255, 0, 1 after an I-frame 253 follow on; 5 after 3 is out
// of sequence and delivered invalid with its framing exact; 3 after 3 is
// valid.
TEST(EdStreamParser, SequenceRule) {
    struct Case {
        uint8_t iSeq;
        std::vector<uint8_t> pSeqs;
        const char* summary;
    } cases[] = {
        {253, {254, 255, 0, 1}, "I P P P P A"},
        {2, {3, 5, 6}, "I P P! P A"},
        {2, {3, 3, 4}, "I P P P A"},
        {9, {8}, "I P! A"},
        {0, {7, 8}, "I P P A"},  // an I-frame numbered 0 leaves the first P-frame to set the chain
    };
    for (const Case& c : cases) {
        EdWriter w;
        w.IFrame({}, FillerPayload(80, 1), c.iSeq);
        for (uint8_t s : c.pSeqs)
            w.PFrame({}, FillerPayload(50, s), s);
        w.Audio({}, FillerPayload(64, 2));
        for (size_t block : {w.Bytes().size(), size_t(1), size_t(9)}) {
            Parser p;
            std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), block);
            ASSERT_EQ(Summary(out), c.summary) << int(c.iSeq) << " blocks of " << block;
            for (size_t i = 0; i < out.size(); ++i) {
                const WrittenUnit& u = w.Units()[i];
                EXPECT_EQ(out[i].frame, Bytes(w.Bytes().begin() + u.offset, w.Bytes().begin() + u.End()));
            }
            EXPECT_EQ(out.back().data, FillerPayload(64, 2));
        }
    }
}

// Bytes 8-11 of an audio frame 0E 01 02 00: codec 14, mono, 8,000 Hz, 8
// bits; the same bytes read as width 270 and height 2.
TEST(EdStreamParser, AudioFields) {
    struct Case {
        EdAudioParams p;
        uint32_t channels, rate, bits;
    } cases[] = {
        {{Codec::kAlaw, 1, 2, false}, 1, 8000, 8},
        {{Codec::kAlaw, 2, 4, true}, 2, 16000, 16},
        {{Codec::kPcm, 5, 3, true}, 2, 11025, 16},
        {{Codec::kAlaw, 0, 2, false}, 1, 8000, 8},
    };
    for (const Case& c : cases) {
        EdWriter w;
        w.Audio(c.p, FillerPayload(160, 1)).Audio(c.p, FillerPayload(160, 2));
        std::vector<TakenFrame> out = Parser().Feed(w.Bytes());
        ASSERT_EQ(Summary(out), "A A");
        const FrameInfo& f = out[0].info;
        EXPECT_EQ(f.nEncodeType, c.p.codec);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.nBitsPerSample, c.bits);
        EXPECT_EQ(out[0].data, FillerPayload(160, 1));
        if (c.p.codec == Codec::kAlaw && c.p.channels == 1) {
            EXPECT_EQ(f.nWidth, 270u);
            EXPECT_EQ(f.nHeight, 2u);
        }
    }
}

}  // namespace
