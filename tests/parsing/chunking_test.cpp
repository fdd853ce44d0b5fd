#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format_list.h"
#include "parse_feed.h"
#include "stream_demuxer.h"
#include "support/fd_fc_stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A recorded-style FD stream mixing every kind of frame and size: junk
// first, a small picture with its motion grid, audio, P-frames of one and
// zero payload bytes, a frame larger than 64 KiB, an undecoded I-frame.
FdFcStreamWriter MixedFdStream() {
    FdFcStreamWriter w;
    Bytes junk = FillerPayload(37, 1);
    junk[5] = junk[6] = junk[7] = 0;  // zeros that start no code
    w.Raw(junk);
    IFrameParams small;
    small.width = 176;
    small.height = 144;
    small.seq = 1;
    Bytes grid(11 * 9);
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = uint8_t(i % 3 == 0 ? 0 : i);
    w.IFrame(small, FillerPayload(600, 2)).MotionGrid(grid);
    w.Audio(Codec::kAlaw, 2, FillerPayload(320, 3)).PFrame(FillerPayload(1, 4), 2).PFrame({}, 3);
    w.Audio(Codec::kPcm, 4, FillerPayload(21, 5)).PFrame(FillerPayload(250, 6), 4);
    IFrameParams big;
    big.seq = 5;
    big.time = PackTime(2024, 6, 1, 8, 0, 0);
    Bytes grid2(44 * 36, 9);
    w.IFrame(big, FillerPayload(100000, 7)).MotionGrid(grid2).PFrame(FillerPayload(3000, 8), 6);
    IFrameParams watermark;
    watermark.undecoded = true;
    w.IFrame(watermark, FillerPayload(300, 9)).Audio(Codec::kTalkPcm, 2, FillerPayload(320, 10));
    w.PFrame(FillerPayload(5000, 11), 8).PFrame(FillerPayload(500, 12), 9);
    return w;
}

// The frames of the stream's first `upTo` bytes, as a parser must deliver them.
void ExpectTheWrittenFrames(const FdFcStreamWriter& w, const std::vector<TakenFrame>& got, const std::string& how,
                            size_t upTo = SIZE_MAX) {
    const Bytes& s = w.Bytes();
    size_t n = 0;
    for (const WrittenFrame& wf : w.Frames()) {
        if (wf.kind == WrittenFrame::kRaw || wf.End() > upTo)
            continue;
        ASSERT_LT(n, got.size()) << how;
        const TakenFrame& t = got[n++];
        Bytes payload(s.begin() + wf.offset + wf.headerSize, s.begin() + wf.End());
        EXPECT_EQ(t.data, payload) << how << ": frame " << n;
        if (wf.kind == WrittenFrame::kMotionGrid) {
            EXPECT_EQ(t.info.nType, kFrameData) << how;
            EXPECT_EQ(t.info.nSubType, kDataMotionGrid) << how;
            EXPECT_EQ(t.info.nFrameLen, 0u) << how;
        } else {
            EXPECT_EQ(t.frame, Bytes(s.begin() + wf.offset, s.begin() + wf.End())) << how << ": frame " << n;
            EXPECT_EQ(t.info.nType, wf.kind == WrittenFrame::kAudio ? kFrameAudio : kFrameVideo) << how;
        }
    }
    EXPECT_EQ(n, got.size()) << how;
}

TEST(Chunking, BlockSizesDoNotChangeTheFrames) {
    FdFcStreamWriter w = MixedFdStream();
    const Bytes& s = w.Bytes();
    std::vector<TakenFrame> whole;
    {
        StreamDemuxer d(ContainerFormats(), STREAM_FD, 0);
        whole = FeedInBlocks(d, s, s.size());
    }
    ASSERT_EQ(Summary(whole), "I G A P P! A P I G P I A P P");
    ExpectTheWrittenFrames(w, whole, "whole");
    for (size_t block : {1, 2, 3, 4, 5, 7, 15, 16, 17, 65536}) {
        StreamDemuxer d(ContainerFormats(), STREAM_FD, 0);
        ExpectTheWrittenFrames(w, FeedInBlocks(d, s, block), "blocks of " + std::to_string(block));
    }
}

TEST(Chunking, EverySplitPointOfTheFirstFrames) {
    FdFcStreamWriter w = MixedFdStream();
    // Junk, I-frame, grid, audio, P, P, audio, P: the stream up to the large frame.
    std::span<const uint8_t> s = std::span<const uint8_t>(w.Bytes()).first(w.Frames()[8].offset);
    for (size_t cut = 1; cut < s.size(); ++cut) {
        StreamDemuxer d(ContainerFormats(), STREAM_FD, 0);
        ExpectTheWrittenFrames(w, FeedCut(d, s, {cut}), "cut at " + std::to_string(cut), s.size());
        if (HasFailure())
            return;
    }
}

// Detection examines each block on its own; once it has found FD in the
// first block, later blocks of any size parse as they would in one piece.
TEST(Chunking, DetectedStreamInSmallBlocks) {
    FdFcStreamWriter w = MixedFdStream();
    const Bytes& s = w.Bytes();
    size_t first = w.Frames()[1].offset + 16;  // the first I-frame's header
    for (size_t block : {1, 3, 16, 17}) {
        StreamDemuxer d(ContainerFormats());
        std::vector<TakenFrame> got;
        ASSERT_EQ(FeedBlock(d, std::span<const uint8_t>(s).first(first), &got), 0);
        ASSERT_EQ(d.GetType(), STREAM_FD);
        for (size_t from = first; from < s.size(); from += block)
            FeedBlock(d, std::span<const uint8_t>(s).subspan(from, std::min(block, s.size() - from)), &got);
        ExpectTheWrittenFrames(w, got, "detected, then blocks of " + std::to_string(block));
    }
}

}  // namespace
