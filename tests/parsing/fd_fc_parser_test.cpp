/*
 * Feeds small FD and FC streams, written by hand or by FdFcStreamWriter, to the two stream parsers
 * and compares the delivered frames with what was written. The bytes go in whole through Feed or
 * in pieces through FeedInBlocks, and come back as TakenFrame records holding the header fields
 * and the payload. Table-driven tests make a new parser for each case, because the FD parser
 * carries sequence state from frame to frame. The FC test runs codes of the other format through
 * both parsers to show where the two part ways.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "fd_fc.h"
#include "parse_feed.h"
#include "support/fd_fc_stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(FdStreamParser, IFrameHeaderAsRecorded) {
    // The Unix time expected at the end, 1715949015, is 12:30:15 on that day only when the clock
    // fields are read as UTC.
    UseUtc();
    // Width and height are stored in units of 8 pixels: 0x58 is 88, giving 704, and 0x48 is 72,
    // giving 576. 0x19 gives the rate of 25 with post mode 0.
    Bytes s = {0x00, 0x00, 0x01, 0xFD, 0x02, 0x19, 0x58, 0x48};
    uint32_t t = PackTime(2024, 5, 17, 12, 30, 15);
    for (int i = 0; i < 4; ++i)
        s.push_back(uint8_t(t >> (8 * i)));
    // The length is little-endian, 00 10 00 for 4096, and the last byte is the sequence number 7.
    // With the 16 header bytes the frame comes to 4112.
    s.insert(s.end(), {0x00, 0x10, 0x00, 0x07});
    Bytes payload = FillerPayload(4096, 1);
    s.insert(s.end(), payload.begin(), payload.end());

    Parser<FdStreamParser> p;
    std::vector<TakenFrame> out = p.Feed(s);
    ASSERT_EQ(out.size(), 1u);
    const FrameInfo& f = out[0].info;
    EXPECT_EQ(f.nType, kFrameVideo);
    EXPECT_EQ(f.nSubType, kVideoI);
    EXPECT_EQ(f.nEncodeType, Codec::kH264);
    EXPECT_EQ(f.nVariant, 2u);
    EXPECT_EQ(f.nFrameRate, 25u);
    EXPECT_EQ(f.nPostMode, 0u);
    EXPECT_EQ(f.nWidth, 704u);
    EXPECT_EQ(f.nHeight, 576u);
    EXPECT_EQ(f.nDataLen, 4096u);
    EXPECT_EQ(f.nFrameLen, 4112u);
    EXPECT_EQ(f.nSeq, 7u);
    EXPECT_EQ(f.bSkip, 0u);
    EXPECT_EQ(f.pData, f.pFrame + 16);
    EXPECT_EQ(out[0].data, payload);
    EXPECT_EQ(f.nYear, 2024u);
    EXPECT_EQ(f.nMonth, 5u);
    EXPECT_EQ(f.nDay, 17u);
    EXPECT_EQ(f.nHour, 12u);
    EXPECT_EQ(f.nMinute, 30u);
    EXPECT_EQ(f.nSecond, 15u);
    EXPECT_EQ(f.tTime, 1715949015u);
}

TEST(FdStreamParser, IFrameCodesAndRateByte) {
    struct Case {
        bool undecoded;
        uint8_t rate, post;
        Codec encodeType;
    } cases[] = {{false, 25, 0, Codec::kH264},
                 {true, 25, 0, Codec::kUndecoded},
                 {false, 31, 7, Codec::kH264},
                 {false, 12, 2, Codec::kH264}};
    // Rate 31 with post mode 7 is the largest pair that five and three bits can hold, so a field
    // spilling into its neighbour in the shared byte would show here.
    for (const Case& c : cases) {
        IFrameParams ip;
        ip.undecoded = c.undecoded;
        ip.frameRate = c.rate;
        ip.postMode = c.post;
        FdFcStreamWriter w;
        w.IFrame(ip, FillerPayload(64, 2));
        Parser<FdStreamParser> p;
        std::vector<TakenFrame> out = p.Feed(w.Bytes());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].info.nEncodeType, c.encodeType);
        EXPECT_EQ(out[0].info.nFrameRate, c.rate);
        EXPECT_EQ(out[0].info.nPostMode, c.post);
    }
}

TEST(FdStreamParser, SequenceBreaksMarkPFramesToSkip) {
    struct Case {
        const char* name;
        uint8_t iSeq;
        std::vector<uint8_t> pSeqs;
        std::vector<uint32_t> skips;
    } cases[] = {
        {"gap behind 9", 7, {8, 9, 11, 12}, {0, 0, 1, 1}},
        {"255 then 1 continues", 254, {255, 1, 2}, {0, 0, 0}},
        {"255 then 0 breaks", 254, {255, 0, 1, 2}, {0, 0, 1, 1}},
        {"break behind 0 clears the gap", 7, {9, 0, 5, 6}, {1, 0, 0, 0}},
        {"all unnumbered", 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        FdFcStreamWriter w;
        IFrameParams ip;
        ip.seq = c.iSeq;
        w.IFrame(ip, FillerPayload(40, 1));
        for (uint8_t s : c.pSeqs)
            w.PFrame(FillerPayload(30, s), s);
        // The next I-frame restarts the chain.
        ip.seq = 50;
        w.IFrame(ip, FillerPayload(40, 2)).PFrame(FillerPayload(30, 3), 51);
        Parser<FdStreamParser> p;
        std::vector<TakenFrame> out = p.Feed(w.Bytes());
        // The three extra frames are the opening I-frame, which shifts the P-frames to i + 1, and
        // the closing I-frame and P-frame.
        ASSERT_EQ(out.size(), c.pSeqs.size() + 3) << c.name;
        for (size_t i = 0; i < c.pSeqs.size(); ++i) {
            EXPECT_EQ(out[i + 1].info.nSeq, c.pSeqs[i]) << c.name << " frame " << i;
            EXPECT_EQ(out[i + 1].info.bSkip, c.skips[i]) << c.name << " frame " << i;
        }
        EXPECT_EQ(out[out.size() - 2].info.bSkip, 0u) << c.name;
        EXPECT_EQ(out.back().info.bSkip, 0u) << c.name;
    }
}

TEST(FdFcStreamParsers, AudioHeaders) {
    struct Case {
        FrameFormat format;
        Codec codec;
        uint8_t rateCode;
        uint32_t channels, bits, rate;
    } cases[] = {
        {FrameFormat::kFd, Codec::kTalkPcm, 2, 1, 8, 8000},  {FrameFormat::kFd, Codec::kPcm, 4, 2, 16, 16000},
        {FrameFormat::kFc, Codec::kPcm, 4, 1, 8, 16000},     {FrameFormat::kFd, Codec::kStereo, 9, 2, 16, 48000},
        {FrameFormat::kFc, Codec::kStereo, 3, 2, 16, 11025}, {FrameFormat::kFd, Codec::kAlaw, 0, 1, 16, 8000},
    };
    for (const Case& c : cases) {
        FdFcStreamWriter w(c.format);
        w.Audio(c.codec, c.rateCode, FillerPayload(320, 1));
        std::vector<TakenFrame> out;
        if (c.format == FrameFormat::kFd)
            out = Parser<FdStreamParser>().Feed(w.Bytes());
        else
            out = Parser<FcStreamParser>().Feed(w.Bytes());
        ASSERT_EQ(Summary(out), "A") << int(c.codec);
        const FrameInfo& f = out[0].info;
        EXPECT_EQ(f.nEncodeType, c.codec);
        EXPECT_EQ(f.nChannels, c.channels) << int(c.codec);
        EXPECT_EQ(f.nBitsPerSample, c.bits) << int(c.codec);
        EXPECT_EQ(f.nSamplesPerSec, c.rate) << int(c.codec);
        EXPECT_EQ(f.nDataLen, 320u);
        // An audio header takes 8 bytes, so 320 bytes of payload make a frame of 328.
        EXPECT_EQ(f.nFrameLen, 328u);
    }
    // The header bytes of port 100's talk audio.
    Bytes talk = {0x00, 0x00, 0x01, 0xF0, 0x1E, 0x02, 0x40, 0x01};
    Bytes pcm = FillerPayload(320, 2);
    talk.insert(talk.end(), pcm.begin(), pcm.end());
    std::vector<TakenFrame> out = Parser<FdStreamParser>().Feed(talk);
    ASSERT_EQ(Summary(out), "A");
    EXPECT_EQ(out[0].info.nBitsPerSample, 8u);
    EXPECT_EQ(out[0].info.nSamplesPerSec, 8000u);
    EXPECT_EQ(out[0].data, pcm);
}

// Recorded FD files put a motion-detection grid behind an I-frame: the
// I-frame stays valid and the grid comes as a data piece that consumers pass
// over.
TEST(FdStreamParser, MotionGridBehindAnIFrame) {
    // One byte for each 16 by 16 block of a 704 by 576 picture: 44 columns by 36 rows, 1584 bytes.
    Bytes grid(44 * 36, 0);
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = uint8_t(i * 7);
    // This is a complete P-frame header of FD announcing 16 bytes. The grid has to be taken by its
    // size; a scan for start codes inside it would cut it short and deliver a false P-frame.
    Bytes startCodeInGrid = {0x00, 0x00, 0x01, 0xFC, 0x10, 0x00, 0x00, 0x00};
    std::copy(startCodeInGrid.begin(), startCodeInGrid.end(), grid.begin() + 100);
    FdFcStreamWriter w;
    IFrameParams ip;
    ip.seq = 1;
    w.IFrame(ip, FillerPayload(2000, 1)).MotionGrid(grid).PFrame(FillerPayload(300, 2), 2);
    w.IFrame(ip, FillerPayload(2000, 3)).MotionGrid(grid).PFrame(FillerPayload(300, 4), 2);
    // Blocks of 7 bytes are shorter than any frame header here, so headers arrive split as well as
    // payloads.
    for (size_t block : {w.Bytes().size(), size_t(7), size_t(1000)}) {
        Parser<FdStreamParser> p;
        std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), block);
        ASSERT_EQ(Summary(out), "I G P I G P") << block;
        EXPECT_EQ(out[0].data, FillerPayload(2000, 1));
        const FrameInfo& g = out[1].info;
        EXPECT_EQ(g.nType, kFrameData);
        EXPECT_EQ(g.nSubType, kDataMotionGrid);
        EXPECT_EQ(g.nFrameLen, 0u);
        EXPECT_EQ(out[1].data, grid);
        // The P-frame numbered 2 still follows the I-frame numbered 1; the grid between them does
        // not break the chain.
        EXPECT_EQ(out[2].info.bSkip, 0u);
        EXPECT_EQ(out[2].data, FillerPayload(300, 2));
    }
}

// FC exchanges the video codes and has its own audio code; FD's audio and
// undecoded I-frame codes are plain bytes to it.
TEST(FcStreamParser, FramesAndCodesOfOtherFormatsAsData) {
    Bytes fdAudio = {0x00, 0x00, 0x01, 0xF0, 0x1E, 0x02, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    Bytes fdUndecoded = {0x00, 0x00, 0x01, 0xFE, 0x00, 0x19, 0x58, 0x48, 1, 1, 1, 1, 4, 0, 0, 0, 9, 9, 9, 9};
    Bytes payload = FillerPayload(500, 1);
    // The foreign frames stand inside the payload as well as ahead of the first frame, so they are
    // tried both where the parser searches for a code and where it takes bytes by length.
    payload.insert(payload.begin() + 100, fdAudio.begin(), fdAudio.end());
    payload.insert(payload.begin() + 300, fdUndecoded.begin(), fdUndecoded.end());
    FdFcStreamWriter w(FrameFormat::kFc);
    w.Raw(fdAudio).Raw(fdUndecoded);
    IFrameParams ip;
    ip.seq = 33;  // FC does not follow numbering
    w.IFrame(ip, payload).PFrame(FillerPayload(200, 2), 99).Audio(Codec::kTalkPcm, 2, FillerPayload(160, 3));
    w.PFrame(FillerPayload(200, 4), 7);
    for (size_t block : {w.Bytes().size(), size_t(5), size_t(16)}) {
        Parser<FcStreamParser> p;
        std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), block);
        ASSERT_EQ(Summary(out), "I P A P") << block;
        EXPECT_EQ(out[0].data, payload);
        EXPECT_EQ(out[0].info.nEncodeType, Codec::kH264);
        EXPECT_EQ(out[0].info.nWidth, 704u);
        EXPECT_EQ(out[1].info.nEncodeType, Codec::kH264);
        EXPECT_EQ(out[2].info.nEncodeType, Codec::kTalkPcm);
        for (const TakenFrame& t : out) {
            // The writer was given 33, 99 and 7, yet FC frames report no number and no skip.
            EXPECT_EQ(t.info.nSeq, 0u);
            EXPECT_EQ(t.info.bSkip, 0u);
        }
    }
    // The FD parser takes the same leading bytes as frames of its own.
    Parser<FdStreamParser> fd;
    // Only the first frame is checked: the leading F0 header announces 8 bytes and all of them are
    // there, so FD delivers it as audio.
    std::vector<TakenFrame> out = fd.Feed(w.Bytes());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].info.nType, kFrameAudio);
}

}  // namespace
