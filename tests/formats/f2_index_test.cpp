// The F2 index parser over files written from the record layout.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "f2.h"
#include "file64.h"
#include "index_scan.h"
#include "support/f2_writer.h"
#include "support/fd_fc_stream_writer.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kStart = 1715949015;  // 2024-05-17 12:30:15 UTC

// Total, times and data end as the parser finds them: it sets the first
// three and leaves the data end.
IndexScan Index(const TempDir& dir, const Bytes& bytes, uint32_t headOffset = 0) {
    const std::string path = dir.Write("rec.f2", std::string(bytes.begin(), bytes.end()));
    F2IndexParser parser;
    IndexScan start;
    start.total = 99;
    start.begin = 98;
    start.end = 97;
    return RunIndexScan(parser, path, 12345, headOffset, start);
}

TEST(F2IndexParser, EveryVideoRecordIsAnEntry) {
    TempDir dir;
    F2Writer w;
    for (uint32_t i = 0; i < 100; ++i) {
        w.VideoRecord(FillerPayload(1024, i), kStart + i / 25);
        if (i % 10 == 3)
            w.Audio(Codec::kAlaw, 2, FillerPayload(160 + i, i));  // passed over by its length
    }
    IndexScan b = Index(dir, w.Bytes());
    ASSERT_TRUE(b.built);
    ASSERT_EQ(b.index.size(), 100u);
    size_t n = 0;
    for (const WrittenUnit& u : w.Units()) {
        if (u.kind != WrittenUnit::kKeyFrame && u.kind != WrittenUnit::kFrame)
            continue;
        const KeyFrameEntry& e = b.index[n];
        EXPECT_EQ(e.nFilePos, u.offset) << n;
        EXPECT_EQ(e.nFrameSize, 1024u);
        EXPECT_EQ(e.nFrameNum, 0u);
        EXPECT_EQ(e.nFrameRate, 0u);
        EXPECT_EQ(e.nTime, PackTime(2024, 5, 17, 12, 30, 15 + int(n / 25))) << n;
        ++n;
    }
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(b.total, 0u);
    EXPECT_EQ(b.begin, PackTime(2024, 5, 17, 12, 30, 15));
    EXPECT_EQ(b.end, PackTime(2024, 5, 17, 12, 30, 18));
    EXPECT_EQ(b.dataEnd, 12345);  // not the F2 walk's to move
    // From the head offset on.
    b = Index(dir, w.Bytes(), uint32_t(F2Writer::kVideoRecord * 2));
    ASSERT_TRUE(b.built);
    EXPECT_EQ(b.index.size(), 98u);
}

// Bytes without a start code: damage with 1,024 bytes or more left, a tail
// to ignore with fewer. An unknown start code is damage too.
TEST(F2IndexParser, DamageFailsTheIndexAShortTailDoesNot) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes between, tail;
        bool built;
    } cases[] = {
        {"2,000 zeros between two records", Bytes(2000, 0), {}, false},
        {"500 zeros at the end", {}, Bytes(500, 0), true},
        {"1,023 zeros at the end", {}, Bytes(1023, 0), true},
        {"1,024 zeros at the end", {}, Bytes(1024, 0), false},
        {"an unknown start code", {0, 0, 1, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, false},
        {"15 bytes at the end", {}, Bytes(15, 0xFF), true},
    };
    for (const Case& c : cases) {
        F2Writer w;
        w.VideoRecord(FillerPayload(1024, 1), kStart);
        w.Raw(c.between);
        w.VideoRecord(FillerPayload(1024, 2), kStart + 1).Raw(c.tail);
        IndexScan b = Index(dir, w.Bytes());
        EXPECT_EQ(b.built, c.built) << c.name;
        if (c.built) {
            EXPECT_EQ(b.index.size(), 2u) << c.name;
        }
    }
    // Audio alone has nothing to index.
    F2Writer audio;
    audio.Audio(Codec::kAlaw, 2, FillerPayload(320, 1)).Audio(Codec::kAlaw, 2, FillerPayload(320, 2));
    EXPECT_FALSE(Index(dir, audio.Bytes()).built);
    EXPECT_FALSE(Index(dir, {}).built);
}

// Times before 2000 keep the year in its six bits instead of running a
// negative value into the bits above.
TEST(F2IndexParser, RecordTimesPackedAsUtc) {
    struct Case {
        uint32_t unixTime;
        PackedTime packed;
    } cases[] = {
        {946684800, PackTime(2000, 1, 1, 0, 0, 0)},
        {946684799, (PackedTime(63) << 26) | PackTime(2000, 12, 31, 23, 59, 59)},  // 1999
        {0, PackTime(1970, 1, 1, 0, 0, 0)},
        {kStart, PackTime(2024, 5, 17, 12, 30, 15)},
    };
    for (const Case& c : cases) {
        PackedTime t = 0;
        ASSERT_TRUE(PackUtcTime(c.unixTime, &t));
        EXPECT_EQ(t, c.packed) << c.unixTime;
    }
    // Whatever the zone: the record times are UTC.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    PackedTime t = 0;
    ASSERT_TRUE(PackUtcTime(kStart, &t));
    EXPECT_EQ(t, PackTime(2024, 5, 17, 12, 30, 15));
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(F2IndexParser, NoFrameWalkAndNoFileInformation) {
    TempDir dir;
    F2Writer w;
    w.VideoRecord(FillerPayload(1024, 1), kStart).VideoRecord(FillerPayload(1024, 2), kStart + 1);
    const std::string path = dir.Write("rec.f2", std::string(w.Bytes().begin(), w.Bytes().end()));
    File64 file;
    ASSERT_TRUE(file.Open(path, File64::Mode::Read));
    F2IndexParser parser;
    EXPECT_EQ(parser.SeekFramePos(file, 0, 0, 1, {}), -1);
    uint32_t total = 99;
    PackedTime begin = 98, end = 97;
    parser.GetFileInfo(file, &total, &begin, &end);
    EXPECT_EQ(total, 99u);
    EXPECT_EQ(begin, 98u);
    EXPECT_EQ(end, 97u);
}

}  // namespace
