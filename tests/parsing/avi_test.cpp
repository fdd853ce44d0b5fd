// AVI files of the fixed layout: the index from 'idx1' with its frame
// numbers and synthetic times, the walk to a frame's end, the chunk parser,
// and the damaged heads and sizes that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "avi.h"
#include "file64.h"
#include "format_list.h"
#include "parse_feed.h"
#include "stream_demuxer.h"
#include "support/avi_file_builder.h"
#include "support/fd_fc_stream_writer.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr time_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC
// Has the signature of time(), so the parser can take it as its clock and the synthetic times come
// out the same on each run.
time_t FixedClock(time_t* out) {
    if (out)
        *out = kNow;
    return kNow;
}

// Gives n + 5 bytes: a start code, 0x67 (H.264 unit type 7, a sequence parameter set) and filler.
// The filler stays within 0x20 to 0x79, so it can't form another start code.
Bytes KeyPayload(size_t n, uint8_t seed) {
    Bytes b{0, 0, 0, 1, 0x67};
    for (size_t i = 0; i < n; ++i)
        b.push_back(uint8_t(0x20 + (i + seed) % 90));
    return b;
}
// As KeyPayload, but 0x41 is unit type 1, a slice of a non-key picture. The step of 3 makes the
// filler differ from that of a key payload.
Bytes PPayload(size_t n, uint8_t seed) {
    Bytes b{0, 0, 0, 1, 0x41};
    for (size_t i = 0; i < n; ++i)
        b.push_back(uint8_t(0x20 + (i * 3 + seed) % 90));
    return b;
}
// Exactly n bytes with no prefix, unlike the two video payloads.
Bytes Pcm(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(0x30 + (i + seed) % 50);
    return b;
}

// Keeps the written bytes next to the path, so a test can compare positions with the real file
// size.
struct Built {
    TempDir dir;
    std::string path;
    Bytes bytes;
};

void Write(Built* b, const Bytes& bytes) {
    b->bytes = bytes;
    b->path = b->dir.Write("rec.avi", std::string(bytes.begin(), bytes.end()));
}

struct Index {
    bool built = false;
    KeyFrameIndex entries;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    int64_t dataEnd = -1;
};

// Copies all results out even when CreateIndex fails, so the damage cases can check them too.
// dataEnd starts at 0 here, which replaces the -1 of Index.
Index Build(const std::string& path) {
    Index x;
    AviIndexParser parser(&FixedClock);
    std::atomic<int64_t> dataEnd{0};
    x.built = parser.CreateIndex(path.c_str(), 0, &x.entries, &x.total, &x.begin, &x.end, &dataEnd);
    x.dataEnd = dataEnd.load();
    return x;
}

// kNow is 2023-11-14 22:13:20 UTC.
PackedTime Packed(time_t t) { return PackTime(2023, 11, 14, 22, 13, 20 + int(t - kNow)); }

// The layout's worked example: 00dc (key), 01wb, 00dc, 00dc (key), 01wb.
AviFileBuilder Example() {
    // Units 0 to 4 are the chunks in this order. Only video chunks count as frames, so units 0, 2
    // and 3 are frames 0, 1 and 2.
    AviFileBuilder b;
    b.Video(KeyPayload(300, 1), true).Audio(Pcm(320, 2)).Video(PPayload(100, 3), false);
    b.Video(KeyPayload(200, 4), true).Audio(Pcm(320, 5));
    return b;
}

class AviIndex : public ::testing::Test {
protected:
    // Pins local time to UTC, the zone in which Packed spells out kNow; otherwise the expected
    // times could depend on the machine. tzset makes the C library take up the new value.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

}  // namespace

TEST_F(AviIndex, KeyChunksWithTheirFrameNumbers) {
    Built f;
    AviFileBuilder b = Example();
    Write(&f, b.Build());
    const Index x = Build(f.path);
    ASSERT_TRUE(x.built);
    ASSERT_EQ(x.entries.size(), 2u);
    // The two audio chunks are not counted, which is why the second key, unit 3, has frame number
    // 2.
    EXPECT_EQ(x.total, 3u);
    EXPECT_EQ(x.entries[0].nFrameNum, 0u);
    EXPECT_EQ(x.entries[1].nFrameNum, 2u);
    EXPECT_EQ(x.entries[0].nFilePos, b.Units()[0].offset);
    EXPECT_EQ(x.entries[1].nFilePos, b.Units()[3].offset);
    EXPECT_EQ(x.entries[0].nFrameSize, b.Units()[0].payloadSize);
    EXPECT_EQ(x.entries[1].nFrameRate, 0u);
    // The data end lies just past the 'idx1' tag, at its size.
    EXPECT_EQ(x.dataEnd, int64_t(b.Units().back().End() + 4));
    EXPECT_EQ(x.begin, Packed(kNow));
    // Key frames 0 and 2 fall within the same second, so the end equals the begin.
    EXPECT_EQ(x.end, Packed(kNow));
}

TEST_F(AviIndex, SyntheticTimesFollowTheFrameRate) {
    struct Case {
        const char* name;
        int32_t scale, rate;
        AviDamage damage;
        time_t second, third;  // seconds after the build for the keys at 25 and 50
    };
    AviDamage noVids;
    noVids.noVideoHeaderTag = true;
    AviDamage strayNearTheEnd = noVids;
    // In an AVI stream header the scale lies 20 bytes and the rate 24 bytes behind the 'vids' tag.
    // From 2030 that is 2050 and 2054, beyond a head of 2048 bytes.
    strayNearTheEnd.strayVidsAt = 2030;  // its scale and rate would lie past the head
    // Frame 25 at 25 / 2 = 12.5 a second lies at 2 s and frame 50 at 4 s. The unusable rates fall
    // back to 25 a second, giving 1 and 2 s; taken as they are, 1 and 5000 would give 0 s, and 25
    // and 1 would give 625 s.
    const Case cases[] = {
        {"25 a second", 1, 25, {}, 1, 2},
        {"12.5 a second", 2, 25, {}, 2, 4},
        {"scale 0", 0, 25, {}, 1, 2},
        {"rate below the scale", 25, 1, {}, 1, 2},
        {"above 1,000", 1, 5000, {}, 1, 2},
        {"negative", -1, 25, {}, 1, 2},
        {"no video header", 1, 5, noVids, 1, 2},
        {"a tag too close to the end of the head", 1, 5, strayNearTheEnd, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviParams p;
        p.scale = c.scale;
        p.rate = c.rate;
        // Without audio the loop counter is also the frame number and the unit number.
        p.audio = false;
        AviFileBuilder b(p);
        // Keys fall on 0, 25 and 50. The last frame is itself a key, so the end time can be
        // compared with the third entry.
        for (int i = 0; i < 51; ++i)
            b.Video(i % 25 == 0 ? KeyPayload(20, uint8_t(i)) : PPayload(10, uint8_t(i)), i % 25 == 0);
        Built f;
        Write(&f, b.Build(c.damage));
        const Index x = Build(f.path);
        ASSERT_TRUE(x.built);
        ASSERT_EQ(x.entries.size(), 3u);
        EXPECT_EQ(x.total, 51u);
        EXPECT_EQ(x.entries[0].nTime, Packed(kNow));
        EXPECT_EQ(x.entries[1].nTime, Packed(kNow + c.second));
        EXPECT_EQ(x.entries[2].nTime, Packed(kNow + c.third));
        EXPECT_EQ(x.end, x.entries[2].nTime);
    }
}

TEST_F(AviIndex, DamagedFilesFailCleanly) {
    struct Case {
        const char* name;
        AviDamage damage;
        bool built;
        size_t entries;
    };
    // Makes an AviDamage with one change, so each row of the table states just its own damage.
    auto with = [](auto set) {
        AviDamage d;
        set(d);
        return d;
    };
    // The example has five chunks, so its index is 5 * 16 = 80 bytes. A size of 81 runs past the
    // file and fails; 73 holds four whole entries, with both keys; 48 holds three, with the first
    // key only.
    const Case cases[] = {
        {"movi size beyond the file", with([](AviDamage& d) { d.movieSize = 0xFFFFFFF0u; }), false, 0},
        {"movi size short of the index", with([](AviDamage& d) { d.movieSize = 4; }), false, 0},
        {"index of 4 GiB", with([](AviDamage& d) { d.indexSize = 0xFFFFFFFFu; }), false, 0},
        {"index a little larger than the file", with([](AviDamage& d) { d.indexSize = 5 * 16 + 1; }), false, 0},
        // A size that cuts the last entry reads the whole ones.
        {"index cut inside its last entry", with([](AviDamage& d) { d.indexSize = 4 * 16 + 9; }), true, 2},
        {"index of three entries", with([](AviDamage& d) { d.indexSize = 3 * 16; }), true, 1},
        {"empty index", with([](AviDamage& d) { d.indexSize = 0; }), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built f;
        Write(&f, Example().Build(c.damage));
        const Index x = Build(f.path);
        EXPECT_EQ(x.built, c.built);
        EXPECT_EQ(x.entries.size(), c.entries);
        // Holds for failed builds as well: no damaged size may push the data end beyond the file.
        EXPECT_LE(x.dataEnd, int64_t(f.bytes.size()));
    }
    {
        SCOPED_TRACE("no key entries");
        AviFileBuilder b;
        // The index is intact here, but without a key entry there is nowhere to start playing, so
        // the build has to fail.
        b.Video(PPayload(10, 1), false).Audio(Pcm(20, 2)).Video(PPayload(10, 3), false);
        Built f;
        Write(&f, b.Build());
        EXPECT_FALSE(Build(f.path).built);
    }
    {
        SCOPED_TRACE("shorter than the head");
        Built f;
        Bytes head = Example().Build();
        // One byte less than the 2048 of the head.
        head.resize(2047);
        Write(&f, head);
        EXPECT_FALSE(Build(f.path).built);
    }
    {
        SCOPED_TRACE("no file");
        TempDir dir;
        EXPECT_FALSE(Build(dir.File("none.avi")).built);
    }
}

TEST_F(AviIndex, SeekFramePosWalksToTheEndOfAFrame) {
    AviFileBuilder b = Example();
    // Raw adds a unit too: these bytes are unit 5 and the next video chunk is unit 6, frame 3.
    b.Raw(Bytes{0x55, 0x66, 0x77});  // bytes between chunks are stepped over one by one
    b.Video(PPayload(50, 6), false);
    Built f;
    Write(&f, b.Build());
    File64 file;
    ASSERT_TRUE(file.Open(f.path, File64::Mode::Read));
    AviIndexParser parser(&FixedClock);
    const auto& u = b.Units();
    const int64_t first = int64_t(u[0].offset);
    // The arguments are the number and position of a known frame, then the frame wanted. The
    // result is the end of that frame's chunk, here of the starting frame itself.
    EXPECT_EQ(parser.SeekFramePos(file, 0, first, 0, {}), int64_t(u[0].End()));
    // From the key frame 0 to frame 2: past one '01wb' chunk.
    EXPECT_EQ(parser.SeekFramePos(file, 0, first, 2, {}), int64_t(u[3].End()));
    // Starts at the second key and has to pass the audio of unit 4 and the three loose bytes of
    // unit 5.
    EXPECT_EQ(parser.SeekFramePos(file, 2, int64_t(u[3].offset), 3, {}), int64_t(u[6].End()));
    // Past the last frame, also the one right behind it (the entries of
    // 'idx1' name the chunks again, but are no frames), and from outside the
    // file.
    EXPECT_EQ(parser.SeekFramePos(file, 0, first, 4, {}), -1);
    EXPECT_EQ(parser.SeekFramePos(file, 0, first, 400, {}), -1);
    EXPECT_EQ(parser.SeekFramePos(file, 0, int64_t(f.bytes.size()), 1, {}), -1);

    // A chunk size of 4 GiB - 1 steps past the end instead of wrapping.
    AviFileBuilder big;
    // 0xFFFFFFF8 plus the 8-byte chunk header is 2^32, which is 0 in 32 bits: a wrapped step would
    // stay on the same chunk.
    big.Video(KeyPayload(30, 1), true, 0xFFFFFFF8u).Video(PPayload(30, 2), false);
    Built g;
    Write(&g, big.Build());
    File64 file2;
    ASSERT_TRUE(file2.Open(g.path, File64::Mode::Read));
    EXPECT_EQ(parser.SeekFramePos(file2, 0, int64_t(big.Units()[0].offset), 1, {}), -1);
}

TEST(AviChunks, TheDemultiplexerCutsTheChunksWithTheHeadersValues) {
    AviFileBuilder b({176, 144, 1, 25, true, 8000});
    b.Video(KeyPayload(400, 1), true).Audio(Pcm(320, 2)).Video(PPayload(100, 3), false);
    // Its size's fourth byte is not part of it.
    b.Video(PPayload(11, 4), false, 0x01000010u);
    // Payloads of 0 to 2 bytes.
    b.Video({}, false).Video(Bytes{0}, false).Video(Bytes{0, 0}, false);
    // The parameter set found behind other units within 100 bytes only.
    Bytes late(97, 0x11);
    late.insert(late.end(), {0, 0, 1, 0x67, 0x42});
    Bytes early(90, 0x11);
    early.insert(early.end(), {0, 0, 1, 0x67, 0x42});
    b.Video(late, false).Video(early, false).Audio(Pcm(100, 5));
    const Bytes file = b.Build();
    // Up to the index's tag and size, which follow the last chunk.
    const Bytes movie(file.begin(), file.begin() + long(b.Units().back().End() + 8));
    // 2100 puts the head and the first chunk's start into one block, while 1000 spreads the head
    // over three.
    for (size_t block : {movie.size(), size_t(4096), size_t(2100), size_t(1000)}) {
        SCOPED_TRACE(block);
        StreamDemuxer d(ContainerFormats());
        const std::vector<TakenFrame> got = FeedInBlocks(d, movie, block);
        EXPECT_EQ(d.GetType(), STREAM_AVI);
        // In order: key, audio, two P frames, the empty payload marked with '!', the payloads of 1
        // and 2 bytes, late, early, audio.
        ASSERT_EQ(Summary(got), "I A P P P! P P P I A");
        EXPECT_EQ(got[0].info.nWidth, 176u);
        EXPECT_EQ(got[0].info.nHeight, 144u);
        EXPECT_EQ(got[0].info.nFrameRate, 25u);
        EXPECT_EQ(got[0].info.nEncodeType, Codec::kH264);
        const std::span<const uint8_t> first = b.Units()[0].Payload(file);
        EXPECT_EQ(got[0].data, Bytes(first.begin(), first.end()));
        EXPECT_EQ(got[1].info.nEncodeType, Codec::kWavePcm);
        EXPECT_EQ(got[1].info.nBitsPerSample, 16u);
        EXPECT_EQ(got[1].info.nSamplesPerSec, 8000u);
        EXPECT_EQ(got[1].info.nChannels, 1u);
        EXPECT_EQ(got[1].data.size(), 320u);
        // The payload is 5 + 11 = 16 bytes, the low three bytes of the declared 0x01000010. With
        // the 8-byte chunk header the frame is 24 bytes long.
        EXPECT_EQ(got[3].info.nDataLen, 16u);
        EXPECT_EQ(got[3].info.nFrameLen, 24u);
        EXPECT_EQ(got[3].frame.size(), 24u);
        EXPECT_EQ(got[6].data, (Bytes{0, 0}));
    }
}

TEST(AviChunks, EveryBlockBoundaryGivesTheSameFrames) {
    AviFileBuilder b;
    b.Video(KeyPayload(120, 1), true).Audio(Pcm(64, 2)).Video(PPayload(40, 3), false).Video(PPayload(3, 4), false);
    b.Audio(Pcm(33, 5)).Video(KeyPayload(50, 6), true);
    const Bytes file = b.Build();
    // Starts behind the head and stops at the end of the last chunk, so the final key frame has to
    // come out with nothing following it.
    const Bytes movie(file.begin() + AviFileBuilder::kHeadSize, file.begin() + long(b.Units().back().End()));
    // The parser is used here without the demultiplexer and never sees the head, so the values
    // normally read from there are handed in.
    FrameInfo headers{};
    headers.nFrameRate = 25;
    headers.nWidth = 352;
    headers.nHeight = 288;
    headers.nBitsPerSample = 16;
    headers.nSamplesPerSec = 8000;
    // One buffer serves all the parsers in turn, so a new one starts over the bytes its
    // predecessor left and must not depend on them.
    std::unique_ptr<BYTE[]> buffer(new BYTE[StreamParser::kBufSize]);
    std::vector<TakenFrame> whole;
    {
        AviChunkParser p(buffer.get(), StreamParser::kBufSize, headers);
        whole = FeedInBlocks(p, movie, movie.size());
    }
    // Checks the reference first; otherwise two equally wrong results could pass the loop.
    ASSERT_EQ(Summary(whole), "I A P P A I");
    // Runs from 1 to size - 1, so both pieces hold data and the cut also falls inside tags and
    // sizes.
    for (size_t cut = 1; cut < movie.size(); ++cut) {
        AviChunkParser p(buffer.get(), StreamParser::kBufSize, headers);
        const std::vector<TakenFrame> got = FeedCut(p, movie, {cut});
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(got.size(), whole.size()) << cut;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frame, whole[i].frame) << cut;
            EXPECT_EQ(got[i].data, whole[i].data) << cut;
        }
    }
}
