#include <gtest/gtest.h>

#include <vector>

#include "fd_fc.h"
#include "parse_feed.h"
#include "support/fd_fc_stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A parser on a buffer of its own, allocated at its exact size.
struct Parser {
    std::unique_ptr<BYTE[]> buf{new BYTE[StreamParser::kBufSize]};
    FdStreamParser p{buf.get()};
};

Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

TEST(StreamParser, ShortBlocksAreHeldUntilMoreArrive) {
    FdFcStreamWriter w;
    w.PFrame(FillerPayload(100, 1), 0).PFrame(FillerPayload(100, 2), 0);
    const Bytes& s = w.Bytes();
    Parser p;
    std::vector<TakenFrame> out;
    FeedBlock(p.p, Slice(s, 0, 15), &out);
    EXPECT_EQ(p.p.HeldBytes(), 15u);
    EXPECT_TRUE(out.empty());
    FeedBlock(p.p, Slice(s, 15, s.size()), &out);
    ASSERT_EQ(Summary(out), "P P");
    EXPECT_EQ(out[0].data, FillerPayload(100, 1));
    EXPECT_EQ(out[1].data, FillerPayload(100, 2));
}

// A frame that ends with its block is delivered at once (nothing behind it
// to check) and its last bytes are kept, never more than the block holds.
TEST(StreamParser, FrameEndingWithItsBlockKeepsOnlyBytesOfThatBlock) {
    FdFcStreamWriter w;
    w.PFrame(FillerPayload(300, 3), 0);
    const Bytes& s = w.Bytes();
    struct Case {
        size_t cut;  // first block ends here; 0 = one block
        uint32_t held;
    } cases[] = {{0, 4}, {s.size() - 2, 2}, {s.size() - 1, 1}, {s.size() - 4, 4}, {s.size() - 9, 4}};
    for (const Case& c : cases) {
        Parser p;
        std::vector<TakenFrame> out = FeedCut(p.p, s, c.cut ? std::vector<size_t>{c.cut} : std::vector<size_t>{});
        ASSERT_EQ(Summary(out), "P") << c.cut;
        EXPECT_EQ(out[0].data, FillerPayload(300, 3)) << c.cut;
        EXPECT_EQ(p.p.HeldBytes(), c.held) << c.cut;
    }
}

TEST(StreamParser, FrameOverThreeBlocksIsDeliveredFromTheBufferStart) {
    FdFcStreamWriter w;
    IFrameParams ip;
    w.IFrame(ip, FillerPayload(3000, 4)).PFrame(FillerPayload(40, 5), 0);
    const Bytes& s = w.Bytes();
    Parser p;
    std::vector<TakenFrame> out;
    FeedBlock(p.p, Slice(s, 0, 1000), &out);
    FeedBlock(p.p, Slice(s, 1000, 2000), &out);
    EXPECT_TRUE(out.empty());
    EXPECT_GT(p.p.NeedBytes(), 0u);
    std::unique_ptr<uint8_t[]> last(new uint8_t[s.size() - 2000]);
    std::copy(s.begin() + 2000, s.end(), last.get());
    p.p.InputData(last.get(), int(s.size() - 2000));
    FrameInfo* f = p.p.GetNextFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pFrame, p.p.Buffer());
    EXPECT_EQ(f->pData, p.p.Buffer() + 16);
    EXPECT_EQ(f->nFrameLen, 3016u);
    EXPECT_TRUE(std::equal(f->pFrame, f->pFrame + f->nFrameLen, s.begin()));
    // The P-frame behind it was scanned in the caller's block.
    f = p.p.GetNextFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pFrame, last.get() + (3016 - 2000));
    EXPECT_EQ(p.p.GetNextFrame(), nullptr);
}

TEST(StreamParser, InvalidFrames) {
    IFrameParams ip;
    enum Call { kBytes, kNull, kZero, kNegative };
    struct Block {
        Call call;
        Bytes bytes;
        int result;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        const char* frames;
        uint32_t held;
    };

    // An I-frame announcing 2 MB: invalid when its header arrives, and the
    // rest of its block (a whole P-frame here) goes with it.
    FdFcStreamWriter huge;
    huge.AnnounceNext(0x200000).IFrame(ip, FillerPayload(1000, 6)).PFrame(FillerPayload(50, 7), 0);
    FdFcStreamWriter after;
    after.PFrame(FillerPayload(50, 8), 0).PFrame(FillerPayload(50, 9), 0);

    // A P-frame announcing more than it carries: its successor's start code
    // is not where the header says, so it is invalid, and the scan finds the
    // successor inside it.
    FdFcStreamWriter cut;
    cut.AnnounceNext(100)
        .PFrame(FillerPayload(40, 10), 0)
        .IFrame(ip, FillerPayload(60, 11))
        .PFrame(FillerPayload(50, 12), 0);

    // The same with the successor right behind the header: the scan resumes
    // there, so it is found.
    FdFcStreamWriter cutToHeader;
    cutToHeader.AnnounceNext(100).PFrame({}, 0).IFrame(ip, FillerPayload(120, 14)).PFrame(FillerPayload(50, 15), 0);

    // A frame under assembly and a block that together overflow the buffer:
    // everything is dropped; the stream picks up again behind it.
    FdFcStreamWriter big;
    big.AnnounceNext(800000).IFrame(ip, FillerPayload(20, 13));
    Bytes overflow(StreamParser::kBufSize, 0x55);

    Bytes valid = after.Bytes();
    std::vector<Case> cases = {
        {"2 MB header", {{kBytes, huge.Bytes(), 0}, {kBytes, valid, 0}}, "I! P P", 4},
        {"missing successor", {{kBytes, cut.Bytes(), 0}}, "P! I P", 4},
        {"successor right behind the header", {{kBytes, cutToHeader.Bytes(), 0}}, "P! I P", 4},
        {"buffer overflow", {{kBytes, big.Bytes(), 0}, {kBytes, overflow, 0}, {kBytes, valid, 0}}, "P P", 4},
        {"null and empty",
         {{kNull, {}, -1}, {kZero, valid, -1}, {kNegative, valid, -1}, {kBytes, valid, 0}, {kZero, valid, -1}},
         "P P",
         4},
    };
    for (const Case& c : cases) {
        Parser p;
        std::vector<TakenFrame> out;
        for (const Block& b : c.blocks) {
            int r;
            if (b.call == kBytes) {
                r = FeedBlock(p.p, b.bytes, &out);
            } else {
                uint8_t one = 0;
                r = p.p.InputData(b.call == kNull ? nullptr : &one,
                                  b.call == kNegative ? -5 : (b.call == kNull ? 10 : 0));
            }
            EXPECT_EQ(r, b.result) << c.name;
        }
        EXPECT_EQ(Summary(out), c.frames) << c.name;
        EXPECT_EQ(p.p.HeldBytes(), c.held) << c.name;
    }
}

TEST(StreamParser, InvalidHugeFrameCountsOnlyTheBytesAtHand) {
    FdFcStreamWriter w;
    w.AnnounceNext(0x200000).IFrame(IFrameParams{}, FillerPayload(1000, 6));
    Parser p;
    std::unique_ptr<uint8_t[]> block(new uint8_t[w.Bytes().size()]);
    std::copy(w.Bytes().begin(), w.Bytes().end(), block.get());
    p.p.InputData(block.get(), int(w.Bytes().size()));
    FrameInfo* f = p.p.GetNextFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nDataLen, 0u);
    EXPECT_EQ(f->pFrame, block.get());
    EXPECT_EQ(f->nFrameLen, w.Bytes().size());
    EXPECT_EQ(p.p.HeldBytes(), 0u);
}

TEST(StreamParser, FramesComeInOrderAndUntakenOnesAreLost) {
    FdFcStreamWriter a, b;
    a.PFrame(FillerPayload(30, 1), 1).PFrame(FillerPayload(30, 2), 2).PFrame(FillerPayload(30, 3), 3);
    b.PFrame(FillerPayload(30, 4), 4).PFrame(FillerPayload(30, 5), 5);
    Parser p;
    std::vector<BYTE> blockA(a.Bytes()), blockB(b.Bytes());
    p.p.InputData(blockA.data(), int(blockA.size()));
    FrameInfo* f = p.p.GetNextFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nSeq, 1u);
    f = p.p.GetNextFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nSeq, 2u);
    // Frame 3 is not taken; the next block drops it.
    p.p.InputData(blockB.data(), int(blockB.size()));
    std::vector<uint32_t> seqs;
    while ((f = p.p.GetNextFrame()))
        seqs.push_back(f->nSeq);
    EXPECT_EQ(seqs, (std::vector<uint32_t>{4, 5}));
    // A refused call ends them too: block B may be gone by then.
    p.p.InputData(blockB.data(), int(blockB.size()));
    EXPECT_EQ(p.p.InputData(nullptr, 0), -1);
    EXPECT_EQ(p.p.GetNextFrame(), nullptr);
}

TEST(StreamParser, ResetTwoKeepsTheFrameUnderAssemblyOtherModesDropIt) {
    FdFcStreamWriter w;
    w.IFrame(IFrameParams{}, FillerPayload(500, 1)).PFrame(FillerPayload(30, 2), 0);
    const Bytes& s = w.Bytes();
    for (int mode : {2, 1, 0}) {
        Parser p;
        std::vector<TakenFrame> out;
        FeedBlock(p.p, Slice(s, 0, 200), &out);
        EXPECT_EQ(p.p.Reset(mode), 0);
        FeedBlock(p.p, Slice(s, 200, s.size()), &out);
        EXPECT_EQ(Summary(out), mode == 2 ? "I P" : "P") << mode;
    }
}

TEST(StreamParser, PoolGrowsWhenMoreThanItsRecordsAreOut) {
    FdFcStreamWriter w;
    for (int i = 0; i < 150; ++i)
        w.PFrame(FillerPayload(20, i), uint8_t(i + 1));
    Parser p;
    std::vector<TakenFrame> out = FeedInBlocks(p.p, w.Bytes(), w.Bytes().size());
    ASSERT_EQ(out.size(), 150u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].info.nSeq, i + 1);
    EXPECT_GE(p.p.Pool().TotalCount(), 150u);
    // Steady state: the same records serve again.
    size_t total = p.p.Pool().TotalCount();
    FeedInBlocks(p.p, w.Bytes(), w.Bytes().size());
    EXPECT_EQ(p.p.Pool().TotalCount(), total);
}

TEST(StreamParser, NextKeyFrameIsAVideoIFrame) {
    // Records are reused uncleared: after 100 I-frames every record carries
    // sub type 0, including the one an audio frame gets next.
    FdFcStreamWriter first, second;
    for (int i = 0; i < int(FramePool::kInitialRecords); ++i)
        first.IFrame(IFrameParams{}, FillerPayload(8, i));
    second.Audio(Codec::kTalkPcm, 2, FillerPayload(40, 1)).PFrame(FillerPayload(40, 2), 0);
    IFrameParams ip;
    ip.seq = 9;
    second.IFrame(ip, FillerPayload(40, 3)).PFrame(FillerPayload(40, 4), 0);
    Parser p;
    FeedInBlocks(p.p, first.Bytes(), first.Bytes().size());
    std::vector<BYTE> block(second.Bytes());
    p.p.InputData(block.data(), int(block.size()));
    FrameInfo* f = p.p.GetNextKeyFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nType, kFrameVideo);
    EXPECT_EQ(f->nSeq, 9u);
    EXPECT_EQ(p.p.GetNextKeyFrame(), nullptr);
}

// Bytes kept for the next call never land on frames handed out from the
// same call, whether those lie in the buffer or were assembled there.
TEST(StreamParser, SavedBytesLeaveFramesOfTheSameCallIntact) {
    IFrameParams ip;
    {
        // A frame completed from the buffer fails its tail check; the block
        // is rescanned in place and ends with a short tail to keep.
        FdFcStreamWriter w;
        w.IFrame(ip, FillerPayload(400, 1)).Raw(FillerPayload(20, 2)).PFrame(FillerPayload(30, 3), 0);
        w.Raw(Bytes{0x00, 0x00, 0x01, 0xFC, 0x05});
        const Bytes& s = w.Bytes();
        Parser p;
        std::vector<TakenFrame> out = FeedCut(p.p, s, {100});
        ASSERT_EQ(Summary(out), "I! P");
        EXPECT_TRUE(std::equal(out[0].frame.begin(), out[0].frame.end(), s.begin())) << "header overwritten";
        EXPECT_EQ(out[0].frame.size(), 416u);
    }
    {
        // Frames scanned in the buffer, then a large frame under assembly
        // that does not fit behind everything held: it stays where it is.
        FdFcStreamWriter w;
        w.Raw(FillerPayload(10, 4));
        for (int i = 0; i < 4; ++i)
            w.IFrame(ip, FillerPayload(225000, 10 + i));
        w.IFrame(ip, FillerPayload(700000, 20)).PFrame(FillerPayload(30, 21), 0);
        const Bytes& s = w.Bytes();
        size_t cut = w.Frames()[5].offset + 600000;
        Parser p;
        std::vector<TakenFrame> out = FeedCut(p.p, s, {10, cut});
        ASSERT_EQ(Summary(out), "I I I I I P");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i].data, FillerPayload(225000, 10 + i)) << i;
        EXPECT_EQ(out[4].data, FillerPayload(700000, 20));
    }
}

}  // namespace
