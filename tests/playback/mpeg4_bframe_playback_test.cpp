// MPEG-4 with B-frames as Xvid makes it by default (two B-frames, packed
// or not), in KQAV and ED, played through the real libqlplayer.so: every
// picture once, in display order, libxvidcore's own; the last at a file's
// end; seeks by frame, by time and a step back show the picture of that
// place in display order, also where a recorder typed the B-frames' KQAV
// frames as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "playback_library.h"
#include "support/mpeg4_media.h"
#include "support/same_pictures.h"
#include "support/sample_containers.h"
#include "support/temp_dir.h"

using namespace playback;

namespace {

SampleRecordingParams XvidDefaults(int frames) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = frames;
    p.bFrames = 2;
    p.bitRate = 400000;
    return p;
}

SampleVideo Xvid(bool packed, bool markB = false) {
    SampleVideo v(SampleCodec::kMpeg4);
    v.packed = packed;
    v.markBFrames = markB;
    return v;
}

}  // namespace

// Files end with the picture held back for the display order; a stream
// shows every picture up to it. No frame reports a missing picture.
TEST(Mpeg4BFramePlayback, FilesAndStreamsShowLibxvidcoresPicturesInDisplayOrder) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    const struct {
        const char* name;
        SampleContainer container;
        SampleVideo video;
        bool stream;
    } cases[] = {
        {"KQAV file", SampleContainer::kKqav, Xvid(false), false},
        {"KQAV file, packed", SampleContainer::kKqav, Xvid(true), false},
        {"KQAV file, B-frames typed", SampleContainer::kKqav, Xvid(false, true), false},
        {"KQAV stream", SampleContainer::kKqav, Xvid(false), true},
        {"ED stream", SampleContainer::kEd, Xvid(false), true},
        {"ED stream, packed", SampleContainer::kEd, Xvid(true), true},
    };
    int port = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        const SampleMedia m = MakeSampleMedia(c.container, XvidDefaults(50), c.video);
        const std::vector<SourcePicture> want = XvidcoreDisplayOrder(m.video);
        ASSERT_GE(want.size(), 49u);
        const std::string file = dir.Write("xvid", std::string(m.bytes.begin(), m.bytes.end()));
        // A stream never ends: its last picture waits for the frames to come.
        const size_t shown = c.stream ? want.size() - 1 : want.size();
        ExpectSamePictures(PlayWhole(lib, port, file, m.bytes, c.stream, shown), want, 0, shown);
    }
}

// Through the clock: each picture once at the stream's rate, the end
// reported once the last held-back one has been shown, every picture
// counted as played.
TEST(Mpeg4BFramePlayback, TheClockPresentsEachPictureOnceAndThenTheEnd) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    int port = 80;
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "not packed");
        ++port;
        const SampleMedia m = MakeSampleMedia(SampleContainer::kKqav, XvidDefaults(30), Xvid(packed, true));
        const std::vector<SourcePicture> want = XvidcoreDisplayOrder(m.video);
        const std::string file = dir.Write("xvid.kqav", std::string(m.bytes.begin(), m.bytes.end()));
        ShownLog shown;
        CallbackLog log;
        ASSERT_EQ(lib.QL_PLAY_OpenFile(port, file.c_str()), 1);
        ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(port, &ShownLog::OnDisplay, &shown), 1);
        ASSERT_EQ(lib.QL_PLAY_SetFileEndCallBack(port, &CallbackLog::OnFileEnd, &log), 1);
        ASSERT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
        ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
        EXPECT_EQ(shown.Count(), want.size()) << "all shown before the end";
        EXPECT_EQ(lib.QL_PLAY_GetPlayedFrames(port), DWORD(want.size()));
        // The time of the last picture, B-frames counted.
        EXPECT_NEAR(double(lib.QL_PLAY_GetPlayedTimeEx(port)), double(want.size() - 1) * 40, 40);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        ExpectSamePictures(shown.Take(), want);
        EXPECT_EQ(lib.QL_PLAY_CloseFile(port), 1);
    }
}

// Frame numbers are places in display order. A seek shows libxvidcore's
// picture of that place, the last one too, with the KQAV frames of
// B-pictures typed as B-frames or not; playing on from there shows the
// rest, none twice and none left out.
TEST(Mpeg4BFramePlayback, SeeksAndStepsBackShowThePictureOfThatPlace) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    const struct {
        const char* name;
        SampleVideo video;
    } cases[] = {{"B-frames typed P", Xvid(false)},
                 {"B-frames typed B", Xvid(false, true)},
                 {"packed, B-frames typed B", Xvid(true, true)}};
    int port = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        // Key frames at 0, 25 and 50; seconds 0, 1, 2.
        const SampleMedia m = MakeSampleMedia(SampleContainer::kKqav, XvidDefaults(75), c.video);
        const std::vector<SourcePicture> want = XvidcoreDisplayOrder(m.video);
        ASSERT_GE(want.size(), 74u);
        const int last = 73;  // the tail's sequence number less the first's
        const std::string file = dir.Write("seek.kqav", std::string(m.bytes.begin(), m.bytes.end()));
        ShownLog shown;
        CallbackLog ends;
        OpenPausedAtTheFirstPicture(lib, port, file, shown, ends, want[0].data);
        ExpectSeeksShow(lib, port, shown, want, SeeksOverThreeSeconds(last));
        ASSERT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
        ASSERT_TRUE(WaitFor([&] { return ends.fileEnds.load() == 1; }));
        ExpectSamePictures(shown.Take(), want, 61);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        EXPECT_EQ(lib.QL_PLAY_CloseFile(port), 1);
    }
}

// A stream that runs dry keeps its held picture for the frames to come; a
// reset of its buffer then drops it: the stream pushed afresh shows its own
// pictures from the first, none of before the reset.
TEST(Mpeg4BFramePlayback, AResetAfterTheStreamRanDryShowsNothingOfBefore) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    constexpr int kPort = 95;
    const SampleMedia m = MakeSampleMedia(SampleContainer::kKqav, XvidDefaults(30), Xvid(false));
    const std::vector<SourcePicture> want = XvidcoreDisplayOrder(m.video);
    const std::vector<uint8_t>& cut = m.video.units[12].bytes;
    const auto at = std::search(m.bytes.begin(), m.bytes.end(), cut.begin(), cut.end());
    ASSERT_NE(at, m.bytes.end());
    CallbackLog log;
    ASSERT_TRUE(OpenAndPlay(lib, kPort, nullptr, log));
    Push(lib, kPort, std::vector<uint8_t>(m.bytes.begin(), at), 1400);
    ASSERT_TRUE(WaitFor([&] { return log.PictureCount() >= 11; }));
    // Long enough for the port to take the stream as run dry.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(log.PictureCount(), 11u) << "the held picture waits for the frames to come";
    ASSERT_EQ(lib.QL_PLAY_ResetSourceBuffer(kPort), 1);
    const size_t before = log.PictureCount();
    Push(lib, kPort, m.bytes, 1400);
    ASSERT_TRUE(WaitFor([&] { return log.PictureCount() >= before + want.size() - 1; }));
    EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
    const std::vector<std::vector<uint8_t>> all = Decoded(log);
    ExpectSamePictures({all.begin() + long(before), all.end()}, want, 0, want.size() - 1);
    EXPECT_EQ(lib.QL_PLAY_CloseStream(kPort), 1);
}
