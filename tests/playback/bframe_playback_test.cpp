// H.264 with B-frames, as x264 makes it by default (Main profile, -bf 2),
// played through the real libqlplayer.so in every container that carries
// it, as files and as pushed streams (whole, and with pauses), and sought by
// frame, by time and a step back: every picture is FFmpeg's own, in
// FFmpeg's order.
#include <gtest/gtest.h>

#include <algorithm>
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

// Where each access unit's bytes begin in its container, which carries
// each whole and in coded order.
std::vector<size_t> UnitOffsets(const SampleMedia& m) {
    std::vector<size_t> at;
    auto from = m.bytes.begin();
    for (const H264AccessUnit& u : m.video.units) {
        from = std::search(from, m.bytes.end(), u.bytes.begin(), u.bytes.end());
        EXPECT_NE(from, m.bytes.end()) << "unit " << at.size();
        at.push_back(size_t(from - m.bytes.begin()));
    }
    return at;
}

}  // namespace

// Files end with the pictures held back for the display order; so does a
// stream pushed whole once it has run dry.
TEST(BFramePlayback, FilesAndStreamsInEachContainerShowFfmpegsPictures) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    const struct {
        const char* name;
        SampleContainer container;
        bool stream;
    } cases[] = {
        {"FD file", SampleContainer::kFd, false},      {"FD stream", SampleContainer::kFd, true},
        {"PS file", SampleContainer::kPs, false},      {"PS stream", SampleContainer::kPs, true},
        {"AVI file", SampleContainer::kAvi, false},    {"KQAV file", SampleContainer::kKqav, false},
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
        ExpectSamePictures(PlayWhole(lib, port, file, m.bytes, c.stream, want.size()), want);
    }
}

// A live stream that pauses, here and there: while it is dry it shows the
// pictures its frames so far give whole in display order (a B-frame whose
// frame has not come yet holds back the reference picture shown after it),
// and once it goes on, the rest: every picture once, in FFmpeg's order. The
// pauses fall behind a reference frame whose B-frames are still to come,
// behind the last B-frame before one, in the middle of a frame, and just
// before a key frame; through the clock and straight to the decode
// callback.
TEST(BFramePlayback, AStreamThatPausesShowsEveryPictureOnceInOrder) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const struct {
        const char* name;
        SampleContainer container;
        bool clock;
    } cases[] = {
        {"FD", SampleContainer::kFd, false},
        {"PS through the clock", SampleContainer::kPs, true},
        {"KQAV", SampleContainer::kKqav, false},
    };
    const SampleRecordingParams params = WithBFrames(60);
    int port = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        const SampleMedia m = MakeSampleMedia(c.container, params);
        const H264Stream& v = m.video;
        const std::vector<SourcePicture> want = MediaFactory::DecodeH264(v.units);
        ASSERT_EQ(want.size(), v.units.size());
        const std::vector<size_t> at = UnitOffsets(m);
        // Pauses before frame k (in the middle of frame k when `inside`).
        struct Pause {
            size_t k;
            bool inside;
        };
        size_t gap = 3;
        while (gap < 20 && v.SettledPictures(gap) == gap)
            ++gap;
        ASSERT_LT(v.SettledPictures(gap), gap) << "no reference frame ahead of its B-frames";
        size_t whole = gap + 1;
        while (whole < 40 && (v.SettledPictures(whole) != whole || v.units[whole].key))
            ++whole;
        ASSERT_EQ(v.SettledPictures(whole), whole);
        size_t key = whole + 1;
        while (key < v.units.size() && !v.units[key].key)
            ++key;
        ASSERT_LT(key, v.units.size());
        const Pause pauses[] = {{gap, false}, {whole, false}, {whole + 3, true}, {key, false}};

        ShownLog shown;
        CallbackLog log;
        auto count = [&] { return c.clock ? shown.Count() : log.PictureCount(); };
        if (c.clock) {
            ASSERT_EQ(lib.QL_PLAY_OpenStream(port, nullptr, 0, 1 << 20), 1);
            ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(port, &ShownLog::OnDisplay, &shown), 1);
            ASSERT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
        } else {
            ASSERT_TRUE(OpenAndPlay(lib, port, nullptr, log));
        }
        size_t pushed = 0;
        for (const Pause& p : pauses) {
            SCOPED_TRACE(p.k);
            const size_t end = at[p.k] + (p.inside ? v.units[p.k].bytes.size() / 2 : 0);
            Push(lib, port, Bytes(m.bytes.begin() + long(pushed), m.bytes.begin() + long(end)), 1400);
            pushed = end;
            const size_t settled = v.SettledPictures(p.k);
            ASSERT_TRUE(WaitFor([&] { return count() >= settled; })) << count() << " of " << settled;
        }
        Push(lib, port, Bytes(m.bytes.begin() + long(pushed), m.bytes.end()), 1400);
        ASSERT_TRUE(WaitFor([&] { return count() >= want.size(); }));
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        ExpectSamePictures(c.clock ? shown.Take() : Decoded(log), want);
        EXPECT_EQ(lib.QL_PLAY_CloseStream(port), 1);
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
        ShownLog shown;
        CallbackLog ends;
        // Paused from the start, the first picture is still shown, although
        // its frames lie behind the first sound frame.
        OpenPausedAtTheFirstPicture(lib, port, file, shown, ends, want[0].data);
        ExpectSeeksShow(lib, port, shown, want, SeeksOverThreeSeconds(c.last));
        // Out of step mode, on from frame 60 to the end.
        ASSERT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
        ASSERT_TRUE(WaitFor([&] { return ends.fileEnds.load() == 1; }));
        ExpectSamePictures(shown.Take(), want, 61);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        EXPECT_EQ(lib.QL_PLAY_CloseFile(port), 1);
    }
}
