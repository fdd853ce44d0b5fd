// The KQAV index parser over files written from the frame layout, and the
// data source seeking on its index.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "data_source.h"
#include "file64.h"
#include "format_type.h"
#include "index_scan.h"
#include "kqav.h"
#include "support/fake_port_host.h"
#include "support/kqav_writer.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

uint32_t Time(int second) { return PackTime(2024, 5, 17, 12, 30, second); }

IndexScan Index(const std::string& path, int64_t dataEnd, uint32_t headOffset = 0) {
    KQAVIndexParser parser;
    IndexScan start;
    start.total = 777;
    start.begin = 1;
    start.end = 2;
    IndexScan b = RunIndexScan(parser, path, dataEnd, headOffset, start);
    // Left to the look at the file's head and tail.
    EXPECT_EQ(b.total, 777u);
    EXPECT_EQ(b.begin, 1u);
    EXPECT_EQ(b.end, 2u);
    return b;
}

// One second of I P B P ... frames from a key frame numbered seq.
void Gop(KqavWriter& w, uint32_t seq, int second, int frames = 4) {
    w.IFrame({}, FillerPayload(300, seq), seq, Time(second));
    for (int i = 1; i < frames; ++i)
        w.PFrame(FillerPayload(120, seq + i), seq + uint32_t(i), Time(second), i % 2 == 0);
    w.Audio({}, FillerPayload(160, seq), 0, Time(second));
}

TEST(KQAVIndexParser, FrameNumbersFromTheBaseSequence) {
    struct Case {
        std::vector<uint32_t> seqs;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {{100, 125, 150}, {0, 25, 50}},
        {{0, 25, 50}, {0, 0, 25}},  // a key frame numbered 0 leaves the base unset
        {{1, 2, 3}, {0, 1, 2}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        KqavWriter w;
        for (size_t i = 0; i < c.seqs.size(); ++i)
            Gop(w, c.seqs[i], int(i));
        const std::string path = dir.Write("rec.kqav", Str(w.Bytes()));
        IndexScan b = Index(path, int64_t(w.Bytes().size()));
        ASSERT_TRUE(b.built);
        ASSERT_EQ(b.index.size(), c.seqs.size());  // no end entry
        size_t key = 0;
        for (const WrittenUnit& u : w.Units()) {
            if (u.kind != WrittenUnit::kKeyFrame)
                continue;
            const KeyFrameEntry& e = b.index[key];
            EXPECT_EQ(e.nFilePos, u.offset);
            EXPECT_EQ(e.nFrameNum, c.numbers[key]) << c.seqs[key];
            EXPECT_EQ(e.nTime, Time(int(key)));
            EXPECT_EQ(e.nFrameSize, 0u);
            EXPECT_EQ(e.nFrameRate, 0u);
            ++key;
        }
        EXPECT_EQ(b.dataEnd, int64_t(w.Bytes().size()));
    }
}

// Damaged headers are passed over and the next header is found byte by byte;
// a stretch without any magic within the last 1,024 bytes ends the data.
TEST(KQAVIndexParser, DamageAndTheDataEnd) {
    TempDir dir;
    Bytes junk = FillerPayload(3000, 5);
    for (size_t i = 0; i < junk.size(); i += 97)
        junk[i] = 'K';                                                   // near misses of the magic
    junk[500] = 'K', junk[501] = 'Q', junk[502] = 'A', junk[503] = 'V';  // a magic without a valid header
    KqavWriter w;
    Gop(w, 10, 0);
    w.ChecksumOffNext().IFrame({}, FillerPayload(100, 1), 14, Time(1));
    w.AnnounceNext(512001).IFrame({}, FillerPayload(100, 2), 15, Time(1));
    w.AnnounceNext(4).IFrame({}, FillerPayload(100, 3), 16, Time(1));
    w.Raw(junk);
    const size_t lastKey = w.Bytes().size();
    Gop(w, 20, 2, 12);  // more than 1,024 bytes behind the junk
    const size_t goodEnd = w.Bytes().size();

    struct Case {
        const char* name;
        size_t tail;  // junk bytes behind the frames
        int64_t dataEnd;
    } cases[] = {
        {"no tail", 0, int64_t(goodEnd)},
        {"a short tail is cut", 500, int64_t(goodEnd)},
        {"1,023 bytes", 1023, int64_t(goodEnd)},
        {"1,024 bytes are cut where 1,023 remain", 1024, int64_t(goodEnd + 1)},
        {"a long tail", 2999, int64_t(goodEnd + 2999 - 1023)},
    };
    for (const Case& c : cases) {
        Bytes bytes = w.Bytes();
        bytes.insert(bytes.end(), junk.begin() + 1, junk.begin() + 1 + std::ptrdiff_t(c.tail));
        const std::string path = dir.Write("rec.kqav", Str(bytes));
        IndexScan b = Index(path, int64_t(bytes.size()));
        ASSERT_TRUE(b.built) << c.name;
        ASSERT_EQ(b.index.size(), 2u) << c.name;
        EXPECT_EQ(b.index[1].nFilePos, lastKey) << c.name;
        EXPECT_EQ(b.index[1].nFrameNum, 10u) << c.name;
        EXPECT_EQ(b.dataEnd, c.dataEnd) << c.name;
    }
    // The walk starts at the head offset: the base is the first key frame
    // it meets.
    const std::string path = dir.Write("rec.kqav", Str(w.Bytes()));
    IndexScan b = Index(path, int64_t(goodEnd), uint32_t(w.Units()[1].offset));
    ASSERT_TRUE(b.built);
    ASSERT_EQ(b.index.size(), 1u);
    EXPECT_EQ(b.index[0].nFilePos, lastKey);
    EXPECT_EQ(b.index[0].nFrameNum, 0u);
    // It stops at the data end given; a frame reaching past it moves the
    // end behind that frame.
    b = Index(path, int64_t(w.Units()[0].offset + 100));
    ASSERT_TRUE(b.built);
    EXPECT_EQ(b.index.size(), 1u);
    EXPECT_EQ(b.dataEnd, int64_t(w.Units()[1].offset));
}

TEST(KQAVIndexParser, FailsWithoutKeyFramesOrWhenStopped) {
    TempDir dir;
    KqavWriter w;
    w.PFrame(FillerPayload(100, 1), 1, Time(0)).Audio({}, FillerPayload(100, 2), 2, Time(0));
    std::string path = dir.Write("rec.kqav", Str(w.Bytes()));
    EXPECT_FALSE(Index(path, int64_t(w.Bytes().size())).built);
    EXPECT_FALSE(Index(dir.File("missing.kqav"), 100).built);

    KqavWriter keys;
    Gop(keys, 1, 0);
    path = dir.Write("rec.kqav", Str(keys.Bytes()));
    KQAVIndexParser parser;
    parser.StopIndex();
    KeyFrameIndex index;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    std::atomic<int64_t> dataEnd{int64_t(keys.Bytes().size())};
    EXPECT_FALSE(parser.CreateIndex(path.c_str(), 0, &index, &total, &begin, &end, &dataEnd));
}

// From the key frame numbered 25, I P B P: frame 27 ends with the B-frame,
// 28 with the second P-frame; every video frame counts, as it takes a
// sequence number (the frame numbers of the index), audio and data do not.
TEST(KQAVIndexParser, SeekFramePosCountsEveryVideoFrame) {
    TempDir dir;
    KqavWriter w;
    w.IFrame({}, FillerPayload(300, 1), 125, Time(0));
    w.PFrame(FillerPayload(100, 2), 126, Time(0));
    w.Text("stamp", 0, Time(0));
    w.PFrame(FillerPayload(100, 3), 127, Time(0), true);
    w.ChecksumOffNext().PFrame(FillerPayload(100, 4), 128, Time(0));  // damage: passed over
    w.Audio({}, FillerPayload(100, 5), 0, Time(0));
    w.PFrame(FillerPayload(100, 6), 128, Time(0));
    const std::string path = dir.Write("rec.kqav", Str(w.Bytes()));
    File64 file;
    ASSERT_TRUE(file.Open(path, File64::Mode::Read));
    KQAVIndexParser parser;
    const auto& u = w.Units();
    struct Row {
        uint32_t to;
        int64_t pos;
    } rows[] = {{25, int64_t(u[0].End())},
                {26, int64_t(u[1].End())},
                {27, int64_t(u[3].End())},
                {28, int64_t(u[6].End())},
                {29, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(parser.SeekFramePos(file, 25, int64_t(u[0].offset), r.to, {}), r.pos) << r.to;
    // Fewer than a header's bytes where the walk reads: a read problem.
    Bytes cut = w.Bytes();
    cut.insert(cut.end(), {'x', 'y', 'z'});
    const std::string cutPath = dir.Write("cut.kqav", Str(cut));
    File64 cutFile;
    ASSERT_TRUE(cutFile.Open(cutPath, File64::Mode::Read));
    EXPECT_EQ(parser.SeekFramePos(cutFile, 25, 0, 40, {}), -1);
}

// What GetFileInfo leaves, starting from kUnset.
struct Info {
    uint32_t total;
    PackedTime begin, end;
    bool operator==(const Info&) const = default;
};
constexpr Info kUnset = {99, 98, 97};

Info FileInfo(const std::string& path) {
    File64 file;
    Info info = kUnset;
    EXPECT_TRUE(file.Open(path, File64::Mode::Read));
    KQAVIndexParser().GetFileInfo(file, &info.total, &info.begin, &info.end);
    return info;
}

// The look at the head and tail: the first I-frame within the first 4 MiB
// gives the base and the begin time, the last video header in the last
// piece that holds one gives the end time and the total.
TEST(KQAVIndexParser, GetFileInfoFromHeadAndTail) {
    TempDir dir;
    struct Case {
        const char* name;
        uint32_t firstSeq, lastSeq;  // lastSeq 0: the numbers go on
        bool keyFrames;
    } cases[] = {{"counted from the base", 300, 0, true},
                 {"tail numbered below the head", 5000, 10, true},
                 {"no I-frame", 300, 0, false}};
    for (const Case& c : cases) {
        KqavWriter w;
        uint32_t seq = c.firstSeq;
        int second = 0;
        while (w.Bytes().size() < 60000) {
            if (c.keyFrames)
                w.IFrame({}, FillerPayload(900, seq), seq, Time(second));
            else
                w.PFrame(FillerPayload(900, seq), seq, Time(second));
            ++seq;
            for (int i = 0; i < 5; ++i, ++seq)
                w.PFrame(FillerPayload(700, seq), seq, Time(second), i == 2);
            ++second;
        }
        uint32_t tailSeq = c.lastSeq ? c.lastSeq : seq;
        w.PFrame(FillerPayload(200, 1), tailSeq, Time(second));
        w.Audio({}, FillerPayload(200, 2), 0, Time(second + 1));  // no video: not read
        const std::string path = dir.Write("rec.kqav", Str(w.Bytes()));
        const Info info = FileInfo(path);
        if (!c.keyFrames) {
            EXPECT_EQ(info, (Info{0, kUnset.begin, kUnset.end})) << c.name;
            continue;
        }
        EXPECT_EQ(info, (Info{c.lastSeq ? 0u : seq - c.firstSeq, Time(0), Time(second)})) << c.name;
    }
    // Shorter than a piece: no I-frame found. Too short for a piece from
    // the tail: the begin time is taken back.
    for (size_t size : {size_t(1000), size_t(6000)}) {
        KqavWriter small;
        for (uint32_t seq = 5; small.Bytes().size() < size; seq += 4)
            Gop(small, seq, 3);
        const std::string path = dir.Write("small.kqav", Str(small.Bytes()));
        const Info info = FileInfo(path);
        EXPECT_EQ(info, size < 4116 ? (Info{0, kUnset.begin, kUnset.end}) : (Info{kUnset.total, 0, kUnset.end}))
            << size;
    }
}

void QL_CALL Ready(LONG, void* pUser) { static_cast<std::atomic<int>*>(pUser)->fetch_add(1); }

// KQAV indexes end at their last key frame: a frame behind it, below the
// file's total, is sought from that key frame.
TEST(KQAVIndexParser, SourceSeeksBehindTheLastKeyFrame) {
    TempDir dir;
    KqavWriter w;
    // 9,000 bytes at least, so that the tail look finds the last frames.
    for (uint32_t k = 0; k < 4; ++k) {
        w.IFrame({}, FillerPayload(900, k), 100 + 10 * k, Time(int(k)));
        for (uint32_t i = 1; i < 10; ++i)
            w.PFrame(FillerPayload(200, i), 100 + 10 * k + i, Time(int(k)));
    }
    const std::string path = dir.Write("rec.kqav", Str(w.Bytes()));
    FakePortHost host(3);
    std::atomic<int> ready{0};
    host.callbacks->SetFileRefCallBack(Ready, &ready);
    DataSource source(&host);
    ASSERT_TRUE(source.OpenFile(3, path.c_str()));
    ASSERT_TRUE(source.WaitIndexThreadForTest());
    ASSERT_EQ(ready.load(), 1);
    EXPECT_EQ(source.GetFormatType(), uint32_t(FORMAT_KQAV));
    EXPECT_EQ(source.GetFileTotalFrames(), 39u);
    ASSERT_NE(source.GetIndex(), nullptr);
    EXPECT_EQ(source.GetIndex()->size(), 4u);
    const auto& u = w.Units();
    EXPECT_EQ(source.SeekKeyFrame(15), 10);
    EXPECT_EQ(source.SeekKeyFrame(35), 30);
    EXPECT_EQ(source.GetReadPos(), int64_t(u[30].offset));
    EXPECT_EQ(source.SeekFramePos(35), int64_t(u[35].End()));
    EXPECT_EQ(source.SeekKeyFrame(38), 30);
    EXPECT_EQ(source.SeekKeyFrame(39), -1);  // the total
    EXPECT_EQ(source.CloseFile(), 1);
}

}  // namespace
