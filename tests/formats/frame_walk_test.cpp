// The frame walks of frame-accurate seeks, in every container that has one,
// ask to be stopped at every step and end at the first yes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avi.h"
#include "fd_fc.h"
#include "file64.h"
#include "kqav.h"
#include "support/avi_file_builder.h"
#include "support/fd_fc_stream_writer.h"
#include "support/kqav_writer.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A recording of a key frame and nine frames behind it, with where the walk
// starts and where the last frame ends.
struct Walkable {
    Bytes bytes;
    int64_t from = 0;
    int64_t lastEnd = 0;
};

Walkable FdFrames(FrameFormat format) {
    FdFcStreamWriter w(format);
    IFrameParams p;
    p.width = 352;
    p.height = 288;
    w.IFrame(p, FillerPayload(300, 1));
    for (uint32_t i = 0; i < 9; ++i)
        w.PFrame(FillerPayload(100, i));
    return {w.Bytes(), 0, int64_t(w.Frames().back().End())};
}

Walkable KqavFrames() {
    KqavWriter w;
    w.IFrame({}, FillerPayload(300, 1), 1, 0);
    for (uint32_t i = 0; i < 9; ++i)
        w.PFrame(FillerPayload(100, i), 2 + i, 0);
    return {w.Bytes(), 0, int64_t(w.Units().back().End())};
}

Walkable AviFrames() {
    AviFileBuilder b(AviParams{352, 288, 1, 25, false, 8000});
    b.Video(FillerPayload(300, 1), true);
    for (uint32_t i = 0; i < 9; ++i)
        b.Video(FillerPayload(100, i), false);
    Bytes bytes = b.Build();
    return {bytes, int64_t(b.Units().front().offset), int64_t(b.Units().back().End())};
}

TEST(FrameWalk, EndsAtTheFirstStopItIsTold) {
    TempDir dir;
    struct Row {
        const char* name;
        std::function<std::unique_ptr<FileIndexParser>()> parser;
        Walkable file;
    } rows[] = {
        {"FD", [] { return std::make_unique<FdIndexParser>(); }, FdFrames(FrameFormat::kFd)},
        {"FC", [] { return std::make_unique<FcIndexParser>(); }, FdFrames(FrameFormat::kFc)},
        {"KQAV", [] { return std::make_unique<KQAVIndexParser>(); }, KqavFrames()},
        {"AVI", [] { return std::make_unique<AviIndexParser>(); }, AviFrames()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        File64 file;
        ASSERT_TRUE(
            file.Open(dir.Write("rec", std::string(r.file.bytes.begin(), r.file.bytes.end())), File64::Mode::Read));
        auto parser = r.parser();
        int asked = 0;
        const auto stopAtThird = [&] { return ++asked >= 3; };
        EXPECT_EQ(parser->SeekFramePos(file, 0, r.file.from, 9, stopAtThird), -1);
        EXPECT_EQ(asked, 3);
        // Never told to stop, the same walk reaches the frame.
        asked = 0;
        EXPECT_EQ(parser->SeekFramePos(file, 0, r.file.from, 9, [&] { return ++asked < 0; }), r.file.lastEnd);
        EXPECT_GE(asked, 10);
    }
}

}  // namespace
