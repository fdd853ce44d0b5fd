// H.264 with B-frames, as x264 makes it by default (Main profile, -bf 2),
// played through the real libqlplayer.so in every container that carries
// it, as files and as pushed streams, and sought by frame, by time and a
// step back: every picture is FFmpeg's own, in FFmpeg's order.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "playback_library.h"
#include "support/same_pictures.h"
#include "support/sample_containers.h"
#include "support/temp_dir.h"

using namespace playback;

namespace {
using Bytes = std::vector<uint8_t>;

SampleRecordingParams WithBFrames(int frames) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = frames;
    p.bFrames = 2;
    return p;
}

// Every picture the display callback sees, in order.
struct ShownLog {
    std::mutex mutex;
    std::vector<Bytes> pictures;
    static void QL_CALL OnDisplay(LONG, BYTE* pBuf, LONG nSize, LONG w, LONG h, LONG, LONG, void* user) {
        auto* s = static_cast<ShownLog*>(user);
        const size_t n = size_t(w) * size_t(h) * 3 / 2;
        std::lock_guard<std::mutex> lock(s->mutex);
        s->pictures.emplace_back(pBuf, pBuf + (pBuf && size_t(nSize) >= n ? n : 0));
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures.size();
    }
    std::vector<Bytes> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(pictures);
    }
};

std::vector<Bytes> Decoded(CallbackLog& log) {
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<Bytes> out;
    for (const CallbackLog::Picture& p : log.pictures)
        out.push_back(p.bytes);
    return out;
}
}  // namespace

// Files end with the pictures held back for the display order; a stream,
// which never ends, shows all but those.
TEST(BFramePlayback, FilesAndStreamsInEachContainerShowFfmpegsPictures) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    const struct {
        const char* name;
        SampleContainer container;
        bool stream;
    } cases[] = {
        {"FD file", SampleContainer::kFd, false},     {"FD stream", SampleContainer::kFd, true},
        {"PS file", SampleContainer::kPs, false},     {"PS stream", SampleContainer::kPs, true},
        {"AVI file", SampleContainer::kAvi, false},   {"KQAV file", SampleContainer::kKqav, false},
        {"KQAV stream", SampleContainer::kKqav, true},
    };
    const SampleRecordingParams params = WithBFrames(50);
    int port = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        const SampleMedia m = MakeSampleMedia(c.container, params);
        size_t beforeDrain = 0;
        const std::vector<SourcePicture> want = MediaFactory::DecodeH264(m.video.units, &beforeDrain);
        ASSERT_EQ(want.size(), 50u);
        ASSERT_LT(beforeDrain, want.size());
        const std::string file = dir.Write("bframes", std::string(m.bytes.begin(), m.bytes.end()));
        CallbackLog log;
        ASSERT_TRUE(OpenAndPlay(lib, port, c.stream ? nullptr : file.c_str(), log));
        const size_t shown = c.stream ? beforeDrain : want.size();
        if (c.stream) {
            Push(lib, port, m.bytes, 1400);
            ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetSourceBufferRemain(port) == 0; }));
        } else {
            ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
        }
        ASSERT_TRUE(WaitFor([&] { return log.PictureCount() >= shown; }));
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        ExpectSamePictures(Decoded(log), want, 0, shown);
        EXPECT_EQ(c.stream ? lib.QL_PLAY_CloseStream(port) : lib.QL_PLAY_CloseFile(port), 1);
    }
}

// Through the clock: each picture once, at the stream's rate, and the end
// reported once the last held-back one has been shown.
TEST(BFramePlayback, TheClockPresentsEachPictureOnceAndThenTheEnd) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const SampleRecording rec = SampleRecording::MakeFd(WithBFrames(30));
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(rec.video.units);
    TempDir dir;
    const std::string file = dir.Write("bframes.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    constexpr int kPort = 48;
    ShownLog shown;
    CallbackLog log;
    ASSERT_EQ(lib.QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(kPort, &ShownLog::OnDisplay, &shown), 1);
    ASSERT_EQ(lib.QL_PLAY_SetFileEndCallBack(kPort, &CallbackLog::OnFileEnd, &log), 1);
    ASSERT_EQ(lib.QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
    EXPECT_EQ(shown.Count(), want.size()) << "all shown before the end";
    EXPECT_EQ(lib.QL_PLAY_GetCurrentFrameRate(kPort), 25u);
    EXPECT_EQ(lib.QL_PLAY_GetPlayedFrames(kPort), DWORD(want.size()));
    EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
    ExpectSamePictures(shown.Take(), want);
    EXPECT_EQ(lib.QL_PLAY_CloseFile(kPort), 1);
}

// Frame numbers are places in display order. A seek shows FFmpeg's picture
// of that place, whether its frame is coded before or after the target's
// place, and the last ones too; playing on from there shows the rest, none
// twice and none of the place left.
TEST(BFramePlayback, SeeksAndStepsBackShowFfmpegsPictureOfThatPlace) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    const SampleRecordingParams params = WithBFrames(75);  // key frames at 0, 25 and 50; seconds 0, 1, 2
    const struct {
        const char* name;
        SampleContainer container;
        int last;  // the last frame a seek can name
    } cases[] = {
        {"FD", SampleContainer::kFd, 74}, {"AVI", SampleContainer::kAvi, 74}, {"KQAV", SampleContainer::kKqav, 73}};
    int port = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        const SampleMedia m = MakeSampleMedia(c.container, params);
        const std::vector<SourcePicture> want = MediaFactory::DecodeH264(m.video.units);
        ASSERT_EQ(want.size(), 75u);
        const std::string file = dir.Write("seek", std::string(m.bytes.begin(), m.bytes.end()));
        CallbackLog index;
        ASSERT_EQ(lib.QL_PLAY_SetFileRefCallBack(port, &CallbackLog::OnIndexBuilt, &index), 1);
        ASSERT_EQ(lib.QL_PLAY_OpenFile(port, file.c_str()), 1);
        ASSERT_TRUE(WaitFor([&] { return index.indexesBuilt.load() == 1; }));
        ShownLog shown;
        CallbackLog ends;
        ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(port, &ShownLog::OnDisplay, &shown), 1);
        ASSERT_EQ(lib.QL_PLAY_SetFileEndCallBack(port, &CallbackLog::OnFileEnd, &ends), 1);
        // Paused from the start, the first picture is still shown, although
        // its frames lie behind the first sound frame.
        ASSERT_EQ(lib.QL_PLAY_Pause(port, 1), 1);
        ASSERT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
        ASSERT_TRUE(WaitFor([&] { return shown.Count() >= 1; }));
        EXPECT_TRUE(shown.Take().front() == want[0].data);
        enum Kind { kFrame, kTime, kBack };
        const struct {
            Kind kind;
            DWORD value;
            int frame;
        } seeks[] = {{kFrame, 33, 33}, {kFrame, 49, 49},       {kFrame, 51, 51},   {kFrame, DWORD(c.last), c.last},
                     {kTime, 1480, 37}, {kFrame, 26, 26},      {kBack, 0, 25},     {kBack, 0, 24},
                     {kFrame, 0, 0},    {kFrame, 1, 1},        {kFrame, 60, 60}};
        for (const auto& r : seeks) {
            SCOPED_TRACE(r.frame);
            shown.Take();
            const BOOL ok = r.kind == kFrame  ? lib.QL_PLAY_SetCurrentFrameNum(port, r.value)
                            : r.kind == kTime ? lib.QL_PLAY_SetPlayedTimeEx(port, r.value)
                                              : lib.QL_PLAY_OneByOneBack(port);
            ASSERT_EQ(ok, 1);
            ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetCurrentFrameNum(port) == DWORD(r.frame); }));
            ASSERT_TRUE(WaitFor([&] { return shown.Count() >= 1; }));
            const std::vector<Bytes> got = shown.Take();
            ASSERT_EQ(got.size(), 1u) << "the still, once";
            EXPECT_TRUE(got[0] == want[size_t(r.frame)].data);
        }
        // Out of step mode, on from frame 60 to the end.
        ASSERT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
        ASSERT_TRUE(WaitFor([&] { return ends.fileEnds.load() == 1; }));
        ExpectSamePictures(shown.Take(), want, 61);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        EXPECT_EQ(lib.QL_PLAY_CloseFile(port), 1);
    }
}
