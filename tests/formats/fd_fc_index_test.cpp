// The FD and FC index parsers on file bytes: the key frames, frame count,
// times and data end a scan finds, its resynchronisation over damage, the
// walk to a frame's end, the quick look at head and tail, and a scan stopped
// from outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fd_fc.h"
#include "file64.h"
#include "file_window.h"
#include "index_scan.h"
#include "support/fd_fc_stream_writer.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

const uint32_t kT0 = PackTime(2024, 5, 17, 0, 0, 0);
const uint32_t kT1 = PackTime(2024, 5, 17, 0, 0, 1);

IFrameParams At(uint32_t time, uint8_t rate = 25) {
    IFrameParams p;
    p.width = 352;
    p.height = 288;
    p.frameRate = rate;
    p.time = time;
    return p;
}

std::string WriteBytes(const TempDir& dir, const Bytes& bytes, const char* name = "rec.fd") {
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

using Scan = IndexScan;

Scan RunIndex(FdFamilyIndexParser& parser, const std::string& path, int64_t dataEnd, uint32_t headOffset = 0) {
    return RunIndexScan(parser, path, dataEnd, headOffset);
}

// The worked example: I (25 a second), P, P, sound, I, P, at 00:00:00 and
// 00:00:01. The second I-frame carries post-processing mode 1 in the upper
// bits of its rate byte, which leaves its rate 25.
Bytes WorkedExample(FrameFormat format, bool fcSecondAudioCode = false) {
    FdFcStreamWriter w(format);
    const Bytes pay = FillerPayload(100);
    IFrameParams second = At(kT1);
    second.postMode = 1;
    w.IFrame(At(kT0), pay).PFrame(pay).PFrame(pay);
    if (fcSecondAudioCode) {
        Bytes f9 = {0x00, 0x00, 0x01, 0xF9, 14, 0, 100, 0};
        f9.insert(f9.end(), pay.begin(), pay.end());
        w.Raw(f9);
    } else {
        w.Audio(Codec::kAlaw, 0, pay);
    }
    w.IFrame(second, pay).PFrame(pay);
    return w.Bytes();
}

TEST(FdFcIndex, TheWorkedExampleForBothFormats) {
    UseUtc();
    TempDir dir;
    struct Case {
        const char* name;
        FrameFormat format;
        bool f9;
    } cases[] = {
        {"FD", FrameFormat::kFd, false}, {"FC", FrameFormat::kFc, false}, {"FC with F9 sound", FrameFormat::kFc, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = WorkedExample(c.format, c.f9);
        std::string path = WriteBytes(dir, bytes);
        // The host's name may separate its folders with '\'.
        std::replace(path.begin(), path.end(), '/', '\\');
        FdIndexParser fd;
        FcIndexParser fc;
        FdFamilyIndexParser& parser = c.format == FrameFormat::kFd ? static_cast<FdFamilyIndexParser&>(fd) : fc;
        const Scan s = RunIndex(parser, path, int64_t(bytes.size()));
        ASSERT_TRUE(s.built);
        ASSERT_EQ(s.index.size(), 3u);
        const size_t secondI = 16 + 100 + 2 * (8 + 100) + 8 + 100;
        EXPECT_EQ(s.index[0].nFilePos, 0u);
        EXPECT_EQ(s.index[0].nFrameSize, 116u);
        EXPECT_EQ(s.index[0].nFrameNum, 0u);
        EXPECT_EQ(s.index[0].nFrameRate, 25u);
        EXPECT_EQ(s.index[0].nTime, kT0);
        EXPECT_EQ(s.index[1].nFilePos, secondI);
        EXPECT_EQ(s.index[1].nFrameNum, 3u);
        EXPECT_EQ(s.index[1].nFrameRate, 25u);  // not 57: the post mode is not rate
        EXPECT_EQ(s.index[1].nTime, kT1);
        // The end entry: the data end, the final count, the end time
        // (1 s + (5 - 3) / 25 whole seconds).
        EXPECT_EQ(s.index[2].nFilePos, bytes.size());
        EXPECT_EQ(s.index[2].nFrameSize, 0u);
        EXPECT_EQ(s.index[2].nFrameNum, 5u);
        EXPECT_EQ(s.index[2].nTime, kT1);
        EXPECT_EQ(s.total, 5u);
        EXPECT_EQ(s.begin, kT0);
        EXPECT_EQ(s.end, kT1);
        EXPECT_EQ(s.dataEnd, int64_t(bytes.size()));
    }
    // Each format's parser sees the other's I-frames as P-frames: an FC
    // file read as FD has no key frame.
    const Bytes fcBytes = WorkedExample(FrameFormat::kFc);
    FdIndexParser fd;
    EXPECT_FALSE(RunIndex(fd, WriteBytes(dir, fcBytes, "x.fc"), int64_t(fcBytes.size())).built);
    FdIndexParser missing;
    EXPECT_FALSE(RunIndex(missing, dir.File("none.fd"), 100000).built);
}

TEST(FdFcIndex, ResynchronisesOverDamage) {
    UseUtc();
    TempDir dir;
    const Bytes pay = FillerPayload(600);
    struct Expect {
        bool built;
        std::vector<uint32_t> keyFrames;  // frame numbers of the entries before the end entry
        uint32_t total;
        int64_t dataEndFromSize;  // data end minus file size
    };
    struct Row {
        const char* name;
        std::function<void(FdFcStreamWriter&)> build;
        Expect expect;
    } rows[] = {
        {"P-frames before the first I-frame are not counted",
         [&](FdFcStreamWriter& w) {
             w.PFrame(pay).PFrame(pay).IFrame(At(kT0), pay).PFrame(pay).IFrame(At(kT1), pay).PFrame(pay);
         },
         {true, {0, 2}, 4, 0}},
        {"an I-frame running past the data end counts, unindexed, and moves the end",
         [&](FdFcStreamWriter& w) { w.IFrame(At(kT0), pay).PFrame(pay).AnnounceNext(610).IFrame(At(kT1), pay); },
         {true, {0}, 3, 10}},
        {"2,000 bytes of damage in the middle are stepped over",
         [&](FdFcStreamWriter& w) {
             w.IFrame(At(kT0), pay).PFrame(pay).Raw(FillerPayload(2000, 7)).IFrame(At(kT1), pay).PFrame(pay);
         },
         {true, {0, 2}, 4, 0}},
        {"600 bytes without a start code at the tail are not data",
         [&](FdFcStreamWriter& w) {
             w.IFrame(At(kT0), pay).PFrame(pay).IFrame(At(kT1), pay).PFrame(pay).Raw(FillerPayload(600, 3));
         },
         {true, {0, 2}, 4, -600}},
        {"a last I-frame with rate 0 fails the index",
         [&](FdFcStreamWriter& w) { w.IFrame(At(kT0), pay).PFrame(pay).IFrame(At(kT1, 0), pay).PFrame(pay); },
         {false, {}, 0, 0}},
        {"a length of 0xFFFFFFF5 is damage: counted, not indexed",
         [&](FdFcStreamWriter& w) {
             IFrameParams bad = At(kT0);
             bad.seq = 0xFF;
             w.IFrame(At(kT0), pay).PFrame(pay).AnnounceNext(0xFFFFF5).IFrame(bad, FillerPayload(100)).PFrame(pay);
             w.IFrame(At(kT1), pay).PFrame(pay);
         },
         {true, {0, 4}, 6, 0}},
        {"frames with sequence numbers index as those without",
         [&](FdFcStreamWriter& w) {
             IFrameParams a = At(kT0), b = At(kT1);
             a.seq = 1;
             b.seq = 4;
             w.IFrame(a, FillerPayload(256)).PFrame(pay, 2).PFrame(pay, 3).IFrame(b, pay).PFrame(pay, 5);
         },
         {true, {0, 3}, 5, 0}},
        {"a motion grid is passed over whole, start codes in its cells too",
         [&](FdFcStreamWriter& w) {
             Bytes grid(396, 0);
             const Bytes fake = {0x00, 0x00, 0x01, 0xFD, 0, 25, 44, 36, 0, 0, 0, 0, 4, 0, 0, 0};
             std::copy(fake.begin(), fake.end(), grid.begin() + 40);
             w.IFrame(At(kT0), pay).MotionGrid(grid).PFrame(pay).IFrame(At(kT1), pay).MotionGrid(grid).PFrame(pay);
         },
         {true, {0, 2}, 4, 0}},
        {"a motion grid of zeros at the tail is data",
         [&](FdFcStreamWriter& w) {
             w.IFrame(At(kT0), pay).PFrame(pay).IFrame(At(kT1), pay).MotionGrid(Bytes(3600, 0));
         },
         {true, {0, 2}, 3, 0}},
        {"nothing but P-frames gives no index",
         [&](FdFcStreamWriter& w) { w.PFrame(pay).PFrame(pay).PFrame(pay); },
         {false, {}, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FdFcStreamWriter w(FrameFormat::kFd);
        row.build(w);
        const Bytes& bytes = w.Bytes();
        FdIndexParser parser;
        const Scan s = RunIndex(parser, WriteBytes(dir, bytes), int64_t(bytes.size()));
        ASSERT_EQ(s.built, row.expect.built);
        if (!s.built) {
            EXPECT_TRUE(s.index.empty());
            continue;
        }
        std::vector<uint32_t> frames;
        for (size_t i = 0; i + 1 < s.index.size(); ++i)
            frames.push_back(s.index[i].nFrameNum);
        EXPECT_EQ(frames, row.expect.keyFrames);
        // The entries sit on the I-frames the writer put there.
        for (size_t i = 0; i + 1 < s.index.size(); ++i) {
            const auto& f = w.Frames();
            EXPECT_TRUE(std::any_of(f.begin(), f.end(), [&](const WrittenFrame& x) {
                return x.kind == WrittenFrame::kIFrame && x.offset == s.index[i].nFilePos;
            }));
        }
        EXPECT_EQ(s.total, row.expect.total);
        EXPECT_EQ(s.index.back().nFrameNum, row.expect.total);
        EXPECT_EQ(s.dataEnd, int64_t(bytes.size()) + row.expect.dataEndFromSize);
        EXPECT_EQ(s.index.back().nFilePos, uint64_t(s.dataEnd));
    }
}

TEST(FdFcIndex, TheScanStartsAtTheHeadOffset) {
    UseUtc();
    TempDir dir;
    FdFcStreamWriter w(FrameFormat::kFd);
    const Bytes pay = FillerPayload(300);
    w.IFrame(At(kT0), pay).PFrame(pay).IFrame(At(kT1), pay).PFrame(pay);
    const size_t second = w.Frames()[2].offset;
    FdIndexParser parser;
    const Scan s = RunIndex(parser, WriteBytes(dir, w.Bytes()), int64_t(w.Bytes().size()), uint32_t(second));
    ASSERT_TRUE(s.built);
    ASSERT_EQ(s.index.size(), 2u);
    EXPECT_EQ(s.index[0].nFilePos, second);
    EXPECT_EQ(s.index[0].nFrameNum, 0u);
    EXPECT_EQ(s.total, 2u);
}

// The frame walk of a frame-accurate seek.
TEST(FdFcIndex, SeekFramePosWalksToTheEndOfTheFrame) {
    TempDir dir;
    const Bytes pay = FillerPayload(200);
    FdFcStreamWriter w(FrameFormat::kFd);
    w.IFrame(At(kT0), pay).MotionGrid(Bytes(396, 9)).PFrame(pay).Audio(Codec::kAlaw, 0, pay).PFrame(pay);
    w.IFrame(At(kT1), pay).MotionGrid(Bytes(396, 9)).PFrame(pay);
    const auto& f = w.Frames();  // I F1 P A P I F1 P
    File64 file;
    ASSERT_TRUE(file.Open(WriteBytes(dir, w.Bytes()), File64::Mode::Read));
    FdIndexParser parser;
    struct Row {
        uint32_t fromFrame;
        size_t fromAt;  // index into the written frames
        uint32_t toFrame;
        int64_t end;
    } rows[] = {
        {0, 0, 0, int64_t(f[0].End())},  // a key frame's own end
        {0, 0, 1, int64_t(f[2].End())},  // the frame after the grid record
        {0, 0, 2, int64_t(f[4].End())},  // sound is no frame
        {0, 0, 3, int64_t(f[5].End())}, {0, 0, 4, int64_t(f[7].End())},
        {3, 5, 4, int64_t(f[7].End())}, {0, 0, 5, -1},  // past the last frame
    };
    for (const Row& r : rows)
        EXPECT_EQ(parser.SeekFramePos(file, r.fromFrame, int64_t(f[r.fromAt].offset), r.toFrame, {}), r.end)
            << r.fromFrame << " -> " << r.toFrame;
    EXPECT_EQ(parser.SeekFramePos(file, 0, int64_t(w.Bytes().size()), 0, {}), -1);
    EXPECT_EQ(parser.SeekFramePos(file, 0, -5, 0, {}), -1);

    // FC: the same walk with its codes.
    FdFcStreamWriter c(FrameFormat::kFc);
    c.IFrame(At(kT0), pay).PFrame(pay).Audio(Codec::kAlaw, 0, pay).PFrame(pay);
    File64 fcFile;
    ASSERT_TRUE(fcFile.Open(WriteBytes(dir, c.Bytes(), "rec.fc"), File64::Mode::Read));
    FcIndexParser fc;
    EXPECT_EQ(fc.SeekFramePos(fcFile, 0, 0, 0, {}), int64_t(c.Frames()[0].End()));
    EXPECT_EQ(fc.SeekFramePos(fcFile, 0, 0, 2, {}), int64_t(c.Frames()[3].End()));
}

// Bytes without a start code between frames are passed over to the next
// 00 00 01, wherever it stands in the walk's reads: whole windows of them,
// stray zeros and 01 bytes, an unknown code, a code split across reads.
TEST(FdFcIndex, SeekFramePosFindsTheFrameBehindBytesWithoutStartCodes) {
    TempDir dir;
    const Bytes pay = FillerPayload(200);
    const size_t window = FileWindow::kWindowSize;
    auto with = [](Bytes b, size_t at, const Bytes& put) {
        std::copy(put.begin(), put.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    struct Row {
        const char* name;
        Bytes junk;
    } rows[] = {
        {"one byte", Bytes{0x55}},
        {"zeros over three windows", Bytes(3 * window + 5, 0)},
        {"01 bytes behind one zero", with(Bytes(window, 0x01), 100, {0x00, 0x01, 0x00})},
        {"00 00 02 and 00 00 00", with(FillerPayload(5000), 50, {0x00, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00})},
        {"an unknown code", with(FillerPayload(window + 20), 30, {0x00, 0x00, 0x01, 0xE0})},
        {"two zeros before the frame's own", with(FillerPayload(window), window - 2, {0x00, 0x00})},
        {"zeros up to a window's end", with(FillerPayload(2 * window), window - 3000, Bytes(3000, 0))},
    };
    // The walk reads a window from the I-frame's end on: the junk begins at
    // its start or a few bytes before its end.
    for (size_t lead : {size_t(0), window - 1, window - 2, window - 3}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << ", " << lead << " bytes before");
            FdFcStreamWriter w(FrameFormat::kFd);
            w.IFrame(At(kT0), pay).Raw(FillerPayload(lead)).Raw(r.junk).PFrame(pay).PFrame(pay);
            File64 file;
            ASSERT_TRUE(file.Open(WriteBytes(dir, w.Bytes()), File64::Mode::Read));
            FdIndexParser parser;
            EXPECT_EQ(parser.SeekFramePos(file, 0, 0, 1, {}), int64_t(w.Frames()[3].End()));
            EXPECT_EQ(parser.SeekFramePos(file, 0, 0, 2, {}), int64_t(w.Frames()[4].End()));
        }
    }
}

// Lengths near 2^32 would wrap a 32-bit step to nothing and hold the walk in
// place for ever; every step moves on and the walk ends past the file.
TEST(FdFcIndex, SeekFramePosEndsOnHugeLengths) {
    TempDir dir;
    const Bytes pay = FillerPayload(200);
    struct Row {
        const char* name;
        std::function<void(FdFcStreamWriter&)> build;
    } rows[] = {
        {"P-frame length 0xFFFFFFF0",
         [&](FdFcStreamWriter& w) { w.AnnounceNext(0xFFFFF0).PFrame(pay, 0xFF).PFrame(pay); }},
        {"I-frame length 0xFFFFFFF0",
         [&](FdFcStreamWriter& w) {
             IFrameParams p = At(kT1);
             p.seq = 0xFF;
             w.AnnounceNext(0xFFFFF0).IFrame(p, pay).PFrame(pay);
         }},
        {"grid length 0xFFFFFFF0",
         [&](FdFcStreamWriter& w) { w.AnnounceNext(0xFFFFFFF0).MotionGrid(Bytes(396, 1)).PFrame(pay); }},
        {"grid length 0x7FFFFFFF",
         [&](FdFcStreamWriter& w) { w.AnnounceNext(0x7FFFFFFF).MotionGrid(Bytes(396, 1)).PFrame(pay); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FdFcStreamWriter w(FrameFormat::kFd);
        w.IFrame(At(kT0), pay);
        row.build(w);
        File64 file;
        ASSERT_TRUE(file.Open(WriteBytes(dir, w.Bytes()), File64::Mode::Read));
        FdIndexParser parser;
        auto walk = std::async(std::launch::async, [&] { return parser.SeekFramePos(file, 0, 0, 3, {}); });
        ASSERT_EQ(walk.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the walk does not end";
        EXPECT_EQ(walk.get(), -1);
    }
}

// A recording of I-frames each followed by 24 P-frames, one I-frame a second
// from 00:00:50, the last at 00:00:59; the rate byte carries post mode 2.
Bytes InfoRecording(FrameFormat format, int seconds) {
    FdFcStreamWriter w(format);
    const Bytes pay = FillerPayload(400);
    for (int s = 0; s < seconds; ++s) {
        IFrameParams p = At(PackTime(2024, 5, 17, 12, 0, 60 - seconds + s));
        p.postMode = 2;
        w.IFrame(p, pay);
        for (int i = 0; i < 24; ++i)
            w.PFrame(pay);
    }
    return w.Bytes();
}

TEST(FdFcIndex, GetFileInfoReadsTheHeadAndTheTail) {
    UseUtc();
    TempDir dir;
    for (FrameFormat format : {FrameFormat::kFd, FrameFormat::kFc}) {
        SCOPED_TRACE(format == FrameFormat::kFd ? "FD" : "FC");
        const Bytes bytes = InfoRecording(format, 10);
        File64 file;
        ASSERT_TRUE(file.Open(WriteBytes(dir, bytes), File64::Mode::Read));
        FdIndexParser fd;
        FcIndexParser fc;
        FileIndexParser& parser = format == FrameFormat::kFd ? static_cast<FileIndexParser&>(fd) : fc;
        uint32_t total = 7;
        PackedTime begin = 0, end = 0;
        parser.GetFileInfo(file, &total, &begin, &end);
        EXPECT_EQ(begin, PackTime(2024, 5, 17, 12, 0, 50));
        // The last I-frame's second 59 counts whole: 60, carried on a
        // difference.
        EXPECT_EQ(end, PackTime(2024, 5, 17, 12, 0, 60));
        EXPECT_EQ(total, 10u * 25u);  // rate 25, not the whole byte 89
    }
}

TEST(FdFcIndex, GetFileInfoOfSmallFilesAndFilesWithoutATail) {
    UseUtc();
    TempDir dir;
    struct Row {
        const char* name;
        Bytes bytes;
        PackedTime begin;  // what the look leaves; the others stay when they do
        bool totalAndEndSet;
    };
    const Bytes pay = FillerPayload(400);
    FdFcStreamWriter small;
    small.IFrame(At(kT1), FillerPayload(1900));  // 2,000 bytes: no whole piece to read
    FdFcStreamWriter noTail;
    noTail.IFrame(At(kT1), pay).Raw(FillerPayload(2200 * 1024, 5));
    FdFcStreamWriter headOnly;
    headOnly.IFrame(At(kT1), FillerPayload(5000));  // a head piece, no tail piece
    Row rows[] = {
        {"2,000 bytes", small.Bytes(), 99, false},
        {"no header in the last 2 MiB", noTail.Bytes(), 0, false},
        {"a head but no tail piece", headOnly.Bytes(), 0, false},
        {"a recording", InfoRecording(FrameFormat::kFd, 3), PackTime(2024, 5, 17, 12, 0, 57), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File64 file;
        ASSERT_TRUE(file.Open(WriteBytes(dir, row.bytes), File64::Mode::Read));
        FdIndexParser parser;
        uint32_t total = 7;
        PackedTime begin = 99, end = 98;
        parser.GetFileInfo(file, &total, &begin, &end);
        EXPECT_EQ(begin, row.begin);
        EXPECT_EQ(total != 7 && end != 98, row.totalAndEndSet);
    }
}

// CloseFile stops a scan through StopIndex: a scan over a 16 GiB file of
// zeros, one byte at a time, ends at its next step and fails.
TEST(FdFcIndex, StopIndexEndsARunningScan) {
    TempDir dir;
    const std::string path = dir.File("huge.fd");
    {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const int r = ::ftruncate(fd, int64_t(16) << 30);
        ::close(fd);
        if (r != 0)
            GTEST_SKIP() << "no sparse file of 16 GiB here";
    }
    FdIndexParser parser;
    std::atomic<int64_t> dataEnd{int64_t(16) << 30};
    KeyFrameIndex index;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    auto scan = std::async(std::launch::async,
                           [&] { return parser.CreateIndex(path.c_str(), 0, &index, &total, &begin, &end, &dataEnd); });
    // Let it run into the file before it is told to stop.
    EXPECT_EQ(scan.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    parser.StopIndex();
    ASSERT_EQ(scan.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the scan did not stop";
    EXPECT_FALSE(scan.get());
    EXPECT_TRUE(index.empty());
    // Stopped for good: a later scan fails at once.
    std::atomic<int64_t> smallEnd{4096};
    EXPECT_FALSE(parser.CreateIndex(path.c_str(), 0, &index, &total, &begin, &end, &smallEnd));
}

// A resynchronisation steps one byte at a time: the window serves the steps
// from what it read, so the file is read about once, not once per byte.
TEST(FdFcIndex, AByteByByteWalkReadsTheFileAboutOnce) {
    TempDir dir;
    const Bytes bytes = FillerPayload(1000000);
    File64 file;
    ASSERT_TRUE(file.Open(WriteBytes(dir, bytes), File64::Mode::Read));
    FileWindow window(file);
    for (int64_t pos = 0; pos + 16 <= int64_t(bytes.size()); ++pos) {
        size_t got = 0;
        const uint8_t* h = window.Peek(pos, 16, &got);
        ASSERT_TRUE(h && got == 16) << pos;
        ASSERT_EQ(h[15], bytes[size_t(pos) + 15]) << pos;
    }
    EXPECT_LT(window.BytesRead(), 2 * bytes.size());
    // A far jump reads a small piece, not a whole window.
    FileWindow jumps(file);
    size_t got = 0;
    for (int64_t pos = 0; pos < int64_t(bytes.size()) - 16; pos += 300000)
        ASSERT_NE(jumps.Peek(pos, 16, &got), nullptr);
    EXPECT_LT(jumps.BytesRead(), FileWindow::kWindowSize + 4 * FileWindow::kJumpRead);
}

}  // namespace
