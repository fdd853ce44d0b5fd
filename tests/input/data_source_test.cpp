// A port's byte source over real files (opening, detection at open, block
// reads, growing files, large files, positions) and over its stream ring.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "data_source.h"
#include "format_detector.h"
#include "source_fixtures.h"
#include "support/temp_dir.h"

using namespace fixtures;

namespace {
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
}  // namespace

TEST(DataSourceFile, SizeLimitNamesAndOneInputPerSource) {
    TempDir dir;
    std::string small = dir.Write("small.bin", Filler(1024));
    std::string big = dir.Write("big.bin", Filler(1025));
    DataSource source;
    EXPECT_EQ(source.GetMode(), DataSource::Mode::kNone);
    EXPECT_EQ(source.Read(nullptr, 10), -1);
    BYTE buf[16];
    EXPECT_EQ(source.Read(buf, sizeof buf), -3);
    EXPECT_FALSE(source.OpenFile(1, nullptr));
    EXPECT_FALSE(source.OpenFile(1, dir.File("missing.bin").c_str()));
    EXPECT_FALSE(source.OpenFile(1, dir.Path().c_str()));  // a folder
    EXPECT_FALSE(source.OpenFile(1, std::string(516, 'a').c_str()));
    EXPECT_FALSE(source.OpenFile(1, small.c_str()));
    EXPECT_EQ(source.GetDataEnd(), 0);
    EXPECT_EQ(source.GetMode(), DataSource::Mode::kNone);
    // Nothing refused above holds the source.
    EXPECT_TRUE(source.OpenFile(1, big.c_str()));
    EXPECT_EQ(source.GetMode(), DataSource::Mode::kFile);
    EXPECT_EQ(source.GetDataEnd(), 1025);
    EXPECT_FALSE(source.OpenFile(1, big.c_str()));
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
    EXPECT_FALSE(other.OpenFile(1, longName.c_str()));
    EXPECT_EQ(other.CloseFile(), 0);
}

TEST(DataSourceFile, ReadsBlockByBlockFromTheHeadOffset) {
    TempDir dir;
    std::string bytes = Filler(200000);
    Put(bytes, 300, kF0);
    Put(bytes, 1000, kFdIFrame);
    std::string path = dir.Write("rec.fd", bytes);
    DataSource source;
    ASSERT_TRUE(source.OpenFile(4, path.c_str()));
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
    ASSERT_TRUE(source.OpenFile(1, path.c_str()));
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
        ASSERT_TRUE(source.OpenFile(1, path.c_str())) << row.at;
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
    ASSERT_TRUE(source.OpenFile(1, path.c_str()));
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
    ASSERT_TRUE(source.OpenFile(1, path.c_str()));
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
    ASSERT_TRUE(source.OpenFile(1, path.c_str()));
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
    ASSERT_TRUE(source.OpenFile(1, path.c_str()));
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

TEST(DataSourceStream, RingOperationsThroughTheSource) {
    DataSource source;
    EXPECT_EQ(source.OpenStream(nullptr, 0, 51199), 0);
    EXPECT_EQ(source.GetMode(), DataSource::Mode::kNone);
    ASSERT_EQ(source.OpenStream(nullptr, 0, 51200), 1);
    EXPECT_EQ(source.GetMode(), DataSource::Mode::kStream);
    EXPECT_EQ(source.OpenStream(nullptr, 0, 51200), 0);
    EXPECT_FALSE(source.OpenFile(1, "/dev/null"));
    EXPECT_EQ(source.GetBufferSize(), 51200u);
    const BYTE data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(source.InputData(nullptr, 5), 0);
    EXPECT_EQ(source.InputData(data, 0), 1);
    EXPECT_EQ(source.GetSourceBufferRemain(), 0u);
    ASSERT_EQ(source.InputData(data, 5), 1);
    const StreamRing::Piece pieces[2] = {{data, 2}, {data + 2, 3}};
    ASSERT_EQ(source.InputPieces(pieces, 2), 1);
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
