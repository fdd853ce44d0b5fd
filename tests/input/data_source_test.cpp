// A port's byte source over real files: opening, detection at open, block
// reads, growing files, large files, positions and the imported index.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "input/data_source.h"
#include "input/format_detector.h"
#include "support/temp_dir.h"

namespace {
// Bytes that never form a start code: 0x20..0x7F.
std::string Filler(size_t n, size_t seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(0x20 + (i * 7 + seed) % 0x60);
    return s;
}

void Put(std::string& s, size_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        s[at + i] = static_cast<char>(bytes[i]);
}

const std::vector<uint8_t> kFdIFrame = {0x00, 0x00, 0x01, 0xFD, 0x00, 0x19, 0x2C, 0x24,
                                        0x11, 0x11, 0x11, 0x11, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kF0 = {0x00, 0x00, 0x01, 0xF0};

void Append(const std::string& path, size_t n) {
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::string more = Filler(n, 3);
    std::fwrite(more.data(), 1, more.size(), f);
    std::fclose(f);
}

std::string ReadAll(DataSource& source, DWORD step) {
    std::string out;
    std::vector<BYTE> buf(step);
    for (;;) {
        int n = source.Read(buf.data(), step);
        if (n <= 0)
            break;
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
    }
    return out;
}

PackedTime Pack(int year, int month, int day, int hour, int minute, int second) {
    return PackedTime(second) | PackedTime(minute) << 6 | PackedTime(hour) << 12 | PackedTime(day) << 17 |
           PackedTime(month) << 22 | PackedTime(year - 2000) << 26;
}

// Records how the source calls its parser.
class FakeParser : public FileIndexParser {
public:
    int CreateIndex(const char*, uint32_t, KeyFrameIndex*, uint32_t*, PackedTime*, PackedTime*,
                    std::atomic<int64_t>*) override {
        ++createCalls;
        return 1;
    }
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame) override {
        fileOpen = file.IsOpen();
        fromFrame = nFromFrame;
        fromPos = nFromPos;
        toFrame = nToFrame;
        return 123456;
    }
    void GetFileInfo(const File64&, uint32_t* pTotal, PackedTime* pBegin, PackedTime* pEnd) override {
        ++infoCalls;
        *pTotal = 250;
        *pBegin = Pack(2020, 1, 1, 0, 0, 0);
        *pEnd = Pack(2020, 1, 1, 0, 0, 10);
    }
    int createCalls = 0;
    int infoCalls = 0;
    bool fileOpen = false;
    uint32_t fromFrame = 0, toFrame = 0;
    int64_t fromPos = 0;
};

KeyFrameIndex FourEntries() {
    // Key frames at frames 0, 25 and 50, and the end entry at 75.
    KeyFrameIndex index;
    for (uint32_t i = 0; i < 4; ++i) {
        KeyFrameEntry e;
        e.nFilePos = 16 + 1000 * i;
        e.nFrameSize = i < 3 ? 500 : 0;
        e.nFrameNum = 25 * i;
        e.nFrameRate = 25;
        e.nTime = Pack(2021, 6, 1, 12, 0, i);
        index.push_back(e);
    }
    return index;
}
}  // namespace

TEST(DataSourceFile, SizeLimitNamesAndOneInputPerSource) {
    TempDir dir;
    std::string small = dir.Write("small.bin", Filler(1024));
    std::string big = dir.Write("big.bin", Filler(1025));
    DataSource source;
    EXPECT_EQ(source.IsStream(), DataSource::kModeNone);
    EXPECT_EQ(source.Read(nullptr, 10), -1);
    BYTE buf[16];
    EXPECT_EQ(source.Read(buf, sizeof buf), -3);
    EXPECT_EQ(source.OpenFile(1, nullptr), 0);
    EXPECT_EQ(source.OpenFile(1, dir.File("missing.bin").c_str()), 0);
    EXPECT_EQ(source.OpenFile(1, dir.Path().c_str()), 0);  // a folder
    EXPECT_EQ(source.OpenFile(1, std::string(516, 'a').c_str()), 0);
    EXPECT_EQ(source.OpenFile(1, small.c_str()), 0);
    EXPECT_EQ(source.GetDataEnd(), 0);
    EXPECT_EQ(source.IsStream(), DataSource::kModeNone);
    // Nothing refused above holds the source.
    EXPECT_EQ(source.OpenFile(1, big.c_str()), 3);
    EXPECT_EQ(source.IsStream(), DataSource::kModeFile);
    EXPECT_EQ(source.GetDataEnd(), 1025);
    EXPECT_EQ(source.OpenFile(1, big.c_str()), 0);
    EXPECT_EQ(source.OpenStream(nullptr, 0, 100000), 0);
    // No stream operation works on a file.
    const BYTE data[4] = {1, 2, 3, 4};
    EXPECT_EQ(source.InputData(data, 4), 0);
    EXPECT_EQ(source.GetSourceBufferRemain(), 0u);
    EXPECT_EQ(source.GetBufferSize(), 0u);
    EXPECT_EQ(source.ResetSourceBuffer(), 0);
    EXPECT_EQ(source.CloseStream(), 0);
    EXPECT_EQ(source.CloseFile(), 1);
    EXPECT_EQ(source.Read(buf, sizeof buf), -1);  // the handle is gone

    // A name of 515 characters is taken (and then not found).
    DataSource other;
    std::string longName = dir.Path() + "/" + std::string(515 - dir.Path().size() - 1, 'n');
    ASSERT_EQ(longName.size(), 515u);
    EXPECT_EQ(other.OpenFile(1, longName.c_str()), 0);
    EXPECT_EQ(other.CloseFile(), 0);
}

TEST(DataSourceFile, ReadsBlockByBlockFromTheHeadOffset) {
    TempDir dir;
    std::string bytes = Filler(200000);
    Put(bytes, 300, kF0);
    Put(bytes, 1000, kFdIFrame);
    std::string path = dir.Write("rec.fd", bytes);
    DataSource source;
    ASSERT_EQ(source.OpenFile(4, path.c_str()), 3);
    EXPECT_EQ(source.GetFormatType(), uint32_t(FORMAT_FD));
    EXPECT_EQ(source.GetHeadOffset(), 300u);
    EXPECT_EQ(source.GetReadPos(), 300);
    EXPECT_EQ(source.GetPort(), 4);
    EXPECT_EQ(ReadAll(source, 65536), bytes.substr(300));
    EXPECT_EQ(source.Read(nullptr, 1), -1);
    EXPECT_EQ(source.SeekToDataStart(), 1);
    EXPECT_EQ(ReadAll(source, 777), bytes.substr(300));
    // Without recognised times the file has no duration.
    EXPECT_EQ(source.GetFileTime(), 0u);
}

TEST(DataSourceFile, FollowsAGrowingFileOnlyPast16Bytes) {
    TempDir dir;
    std::string path = dir.Write("live.bin", Filler(5000));
    DataSource source;
    ASSERT_EQ(source.OpenFile(1, path.c_str()), 3);
    EXPECT_EQ(ReadAll(source, 65536).size(), 5000u);
    BYTE buf[256];
    EXPECT_EQ(source.Read(buf, sizeof buf), 0);
    Append(path, 10);
    EXPECT_EQ(source.Read(buf, sizeof buf), 0);
    EXPECT_EQ(source.GetDataEnd(), 5000);
    Append(path, 90);
    EXPECT_EQ(source.Read(buf, sizeof buf), 100);
    EXPECT_EQ(source.GetDataEnd(), 5100);
    EXPECT_EQ(source.Read(buf, sizeof buf), 0);
}

TEST(DataSourceFile, OnlyTheHeadWindowIsExamined) {
    // An FD I-frame needs its whole header inside the first 2 MiB.
    constexpr size_t kWindow = FormatDetector::kSniffSize;
    struct Row {
        size_t at;
        uint32_t type;
    } rows[] = {{kWindow - 16, FORMAT_FD}, {kWindow - 15, FORMAT_UNKNOWN}, {kWindow + 100, FORMAT_UNKNOWN}};
    TempDir dir;
    for (const Row& row : rows) {
        std::string bytes = Filler(kWindow + 4096);
        Put(bytes, row.at, kFdIFrame);
        std::string path = dir.Write("head.bin", bytes);
        DataSource source;
        ASSERT_EQ(source.OpenFile(1, path.c_str()), 3) << row.at;
        EXPECT_EQ(source.GetFormatType(), row.type) << row.at;
        EXPECT_EQ(source.GetHeadOffset(), row.type == FORMAT_FD ? row.at : 0u) << row.at;
    }
}

TEST(DataSourceFile, FileOf4GiBAndMoreIsReadAtItsEnd) {
    TempDir dir;
    std::string path = dir.File("big.bin");
    const int64_t size = (int64_t(1) << 32) + 8192;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, size) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse files of 4 GiB here";
    }
    std::string tail = Filler(1000, 5);
    const int64_t tailAt = size - 1000;
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), tailAt), 1000);
    ::close(fd);

    DataSource source;
    ASSERT_EQ(source.OpenFile(1, path.c_str()), 3);
    EXPECT_EQ(source.GetDataEnd(), size);
    ASSERT_EQ(source.SetReadPos(tailAt), 1);
    std::vector<BYTE> buf(65536);
    ASSERT_EQ(source.Read(buf.data(), 65536), 1000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 1000), tail);
    EXPECT_EQ(source.Read(buf.data(), 65536), 0);
    // The ratio spans the whole file.
    ASSERT_EQ(source.SetPosRatio(0.75f), 1);
    EXPECT_EQ(source.GetReadPos(), int64_t(double(size) * 0.75));
    EXPECT_NEAR(source.GetPosRatio(), 0.75f, 1e-6);
    // A limited read beyond 4 GiB.
    ASSERT_EQ(source.SetReadPos(tailAt), 1);
    ASSERT_EQ(source.SetReadLimit(tailAt + 10), 1);
    EXPECT_EQ(source.ReadToLimit(buf.data()), 10);
    EXPECT_EQ(source.ReadToLimit(buf.data()), 0);
}

TEST(DataSourceFile, PositionRatio) {
    TempDir dir;
    std::string bytes = Filler(1100);
    Put(bytes, 100, kF0);  // no container: the data starts at the audio frame
    std::string path = dir.Write("ratio.bin", bytes);
    DataSource fresh;
    EXPECT_EQ(fresh.GetPosRatio(), 0.0f);

    DataSource source;
    ASSERT_EQ(source.OpenFile(1, path.c_str()), 3);
    ASSERT_EQ(source.GetHeadOffset(), 100u);
    EXPECT_EQ(source.GetPosRatio(), 0.0f);
    struct Row {
        float set;
        BOOL result;
        int64_t pos;
    } rows[] = {
        {0.5f, 1, 600},
        {1.0f, 1, 1100},
        {0.0f, 1, 100},
        {1.5f, 1, 1100},   // clamped
        {-0.25f, 1, 100},  // clamped
        {0.3f, 1, 400},
        {std::numeric_limits<float>::quiet_NaN(), 0, 400},  // refused, position kept
        {std::numeric_limits<float>::infinity(), 1, 1100},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(source.SetPosRatio(row.set), row.result) << row.set;
        EXPECT_EQ(source.GetReadPos(), row.pos) << row.set;
    }
    ASSERT_EQ(source.SetPosRatio(0.5f), 1);
    EXPECT_EQ(source.GetPosRatio(), 0.5f);
}

TEST(DataSourceFile, EmptyDataSpanGivesRatioZero) {
    // An imported head offset at the file's end leaves no data to divide by.
    TempDir dir;
    std::string path = dir.Write("rec.bin", Filler(3000));
    DataSource source;
    KeyFrameIndexHeader head{0, 0, 75, 3000, FORMAT_FD};
    ASSERT_EQ(source.ImportIndex(head, FourEntries()), 1);
    ASSERT_EQ(source.OpenFile(1, path.c_str()), 3);
    ASSERT_EQ(source.SeekToDataStart(), 1);
    float ratio = source.GetPosRatio();
    EXPECT_EQ(ratio, 0.0f);
    EXPECT_FALSE(std::isnan(ratio));
    EXPECT_EQ(source.SetPosRatio(0.7f), 1);
    EXPECT_EQ(source.GetReadPos(), 3000);
}

TEST(DataSourceFile, ReadToLimitInSteps) {
    TempDir dir;
    std::string bytes = Filler(100000);
    std::string path = dir.Write("rec.bin", bytes);
    DataSource source;
    ASSERT_EQ(source.OpenFile(1, path.c_str()), 3);
    std::vector<BYTE> buf(65536);
    EXPECT_EQ(source.ReadToLimit(buf.data()), 0);  // the limit starts at 0
    ASSERT_EQ(source.SetReadPos(1000), 1);
    ASSERT_EQ(source.SetReadLimit(71000), 1);
    std::string got;
    for (int n; (n = source.ReadToLimit(buf.data())) > 0;)
        got.append(reinterpret_cast<char*>(buf.data()), size_t(n));
    EXPECT_EQ(got, bytes.substr(1000, 70000));
    EXPECT_EQ(source.GetReadPos(), 71000);
    EXPECT_EQ(source.ReadToLimit(nullptr), 0);
}

TEST(DataSourceIndex, WithoutTheCallbackNoIndexIsBuilt) {
    TempDir dir;
    std::string bytes = Filler(50000);
    Put(bytes, 0, kFdIFrame);
    std::string path = dir.Write("rec.fd", bytes);
    DataSource source;
    auto fake = std::make_unique<FakeParser>();
    FakeParser* parser = fake.get();
    source.ReplaceParserForTest(FORMAT_FD, std::move(fake));
    ASSERT_EQ(source.OpenFile(1, path.c_str()), 3);
    EXPECT_EQ(source.CurrentParser(), parser);
    // The format's parser gave the times and frame count at open.
    EXPECT_EQ(parser->infoCalls, 1);
    EXPECT_EQ(source.GetFileTotalFrames(), 250u);
    EXPECT_EQ(source.GetFileTime(), 10u);
    EXPECT_TRUE(source.WaitIndexThreadForTest());
    EXPECT_EQ(parser->createCalls, 0);
    EXPECT_FALSE(source.IsIndexReady());
    EXPECT_EQ(source.GetIndex(), nullptr);
    EXPECT_EQ(source.SeekKeyFrame(0), -1);
    EXPECT_EQ(source.SeekFramePos(0), 0);
    EXPECT_EQ(source.CloseFile(), 1);
    EXPECT_EQ(source.GetFileTotalFrames(), 0u);
}

TEST(DataSourceIndex, ImportedIndexOpensWithoutScanAndSeeks) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    std::string path = dir.Write("rec.fd", Filler(8000));
    DataSource source;
    auto fake = std::make_unique<FakeParser>();
    FakeParser* parser = fake.get();
    source.ReplaceParserForTest(FORMAT_FD, std::move(fake));
    EXPECT_EQ(source.ImportIndex(KeyFrameIndexHeader{}, KeyFrameIndex{}), 0);  // no entries
    KeyFrameIndexHeader head{Pack(2021, 6, 1, 12, 0, 0), Pack(2021, 6, 1, 12, 0, 3), 75, 16, FORMAT_FD};
    ASSERT_EQ(source.ImportIndex(head, FourEntries()), 1);
    EXPECT_EQ(source.ImportIndex(head, FourEntries()), 0);  // only into an empty index
    EXPECT_TRUE(source.IsIndexReady());

    ASSERT_EQ(source.OpenFile(2, path.c_str()), 3);
    EXPECT_EQ(parser->infoCalls, 0);
    EXPECT_EQ(source.GetFormatType(), uint32_t(FORMAT_FD));
    EXPECT_EQ(source.GetFileTotalFrames(), 75u);
    EXPECT_EQ(source.GetFileTime(), 3u);
    EXPECT_EQ(source.GetReadPos(), 0);
    source.SeekToDataStart();
    EXPECT_EQ(source.GetReadPos(), 16);

    // A key frame enclosing the target, below the total.
    struct Row {
        uint32_t frame;
        int key;
        int64_t pos;
    } rows[] = {{0, 0, 16}, {30, 25, 1016}, {74, 50, 2016}, {75, -1, 2016}, {1000, -1, 2016}};
    for (const Row& row : rows) {
        EXPECT_EQ(source.SeekKeyFrame(row.frame), row.key) << row.frame;
        EXPECT_EQ(source.GetReadPos(), row.pos) << row.frame;
    }
    // The walk from the key frame belongs to the format's parser.
    EXPECT_EQ(source.SeekFramePos(30), 123456);
    EXPECT_TRUE(parser->fileOpen);
    EXPECT_EQ(parser->fromFrame, 25u);
    EXPECT_EQ(parser->fromPos, 1016);
    EXPECT_EQ(parser->toFrame, 30u);
    EXPECT_EQ(source.SeekFramePos(75), 123456);  // the end entry
    EXPECT_EQ(parser->fromFrame, 75u);
    EXPECT_EQ(source.SeekFramePos(76), 0);
    ASSERT_NE(source.GetIndex(), nullptr);
    EXPECT_EQ(source.GetIndex()->size(), 4u);
    EXPECT_EQ(source.CloseFile(), 1);
    EXPECT_EQ(source.GetIndex(), nullptr);
    EXPECT_EQ(source.SeekKeyFrame(30), -1);
}

TEST(DataSourceStream, RingOperationsThroughTheSource) {
    DataSource source;
    EXPECT_EQ(source.OpenStream(nullptr, 0, 51199), 0);
    EXPECT_EQ(source.IsStream(), DataSource::kModeNone);
    ASSERT_EQ(source.OpenStream(nullptr, 0, 51200), 1);
    EXPECT_EQ(source.IsStream(), DataSource::kModeStream);
    EXPECT_EQ(source.OpenStream(nullptr, 0, 51200), 0);
    EXPECT_EQ(source.OpenFile(1, "/dev/null"), 0);
    EXPECT_EQ(source.GetBufferSize(), 51200u);
    const BYTE data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(source.InputData(nullptr, 5), 0);
    EXPECT_EQ(source.InputData(data, 0), 0);
    EXPECT_EQ(source.InputData2(data, 2, nullptr, 3), 0);
    EXPECT_EQ(source.GetSourceBufferRemain(), 0u);
    ASSERT_EQ(source.InputData(data, 5), 1);
    ASSERT_EQ(source.InputData2(data, 2, data + 2, 3), 1);
    EXPECT_EQ(source.GetSourceBufferRemain(), 10u);
    BYTE out[16];
    ASSERT_EQ(source.Read(out, 3), 3);
    EXPECT_EQ(source.ResetSourceBuffer(), 1);
    EXPECT_EQ(source.GetSourceBufferRemain(), 0u);
    EXPECT_EQ(source.Read(out, sizeof out), 0);
    EXPECT_EQ(source.GetFormatType(), uint32_t(FORMAT_UNKNOWN));
    ASSERT_EQ(source.InputData(data, 5), 1);
    EXPECT_EQ(source.CloseFile(), 0);
    EXPECT_EQ(source.CloseStream(), 1);
    // The freed ring is never read.
    EXPECT_EQ(source.Read(out, sizeof out), 0);
    EXPECT_EQ(source.GetSourceBufferRemain(), 0u);
    EXPECT_EQ(source.InputData(data, 5), 0);
}

TEST(PackedTime, DifferenceInSeconds) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Row {
        PackedTime a, b;
        uint32_t seconds;
    } rows[] = {
        {Pack(2021, 6, 1, 12, 0, 3), Pack(2021, 6, 1, 12, 0, 0), 3},
        {Pack(2021, 6, 1, 12, 0, 0), Pack(2021, 6, 1, 12, 0, 3), 0},  // never negative
        {Pack(2021, 6, 1, 12, 0, 0), Pack(2021, 6, 1, 12, 0, 0), 0},
        {Pack(2021, 3, 1, 0, 0, 0), Pack(2021, 2, 28, 23, 59, 59), 1},
        {Pack(2021, 6, 1, 12, 0, 60), Pack(2021, 6, 1, 12, 0, 59), 1},  // a second of 60 carries
        {Pack(2024, 1, 1, 0, 0, 0), Pack(2023, 1, 1, 0, 0, 0), 365 * 86400},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PackedTimeDifference(row.a, row.b), row.seconds) << std::hex << row.a << " " << row.b;
}
