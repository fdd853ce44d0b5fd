// Program streams made the way x264 and cameras make them, through the real
// libqlplayer.so: interlaced and cropped pictures shown whole at their size,
// and the played time following the stream's own clock, as a file and as a
// stream.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "playback_library.h"
#include "support/media_factory.h"
#include "support/ps_stream_writer.h"
#include "support/temp_dir.h"

using namespace playback;
using Log = CallbackLog;

namespace {

constexpr uint64_t kClockWrap = uint64_t{1} << 33;

// The video as a program stream, frame i at clock start + i frames (90 kHz),
// the 33-bit clock wrapping where it will.
std::vector<uint8_t> ProgramStream(const H264Stream& video, uint64_t start) {
    PsStreamWriter w;
    for (size_t i = 0; i < video.units.size(); ++i)
        w.VideoFrame(video.units[i].bytes, video.units[i].key, (start + i * 90000 / uint64_t(video.fps)) % kClockWrap);
    return w.Bytes();
}

// Plays the bytes as a file or pushes them as a stream, every picture and
// the sound to the decode callback (no clock), until `pictures` came.
void PlayThrough(const Library& lib, int port, const std::vector<uint8_t>& bytes, bool stream, size_t pictures,
                 Log& log) {
    TempDir dir;
    const std::string file = stream ? "" : dir.Write("camera.ps", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(OpenAndPlay(lib, port, stream ? nullptr : file.c_str(), log));
    if (stream)
        Push(lib, port, bytes, 1400);
    ASSERT_TRUE(WaitFor([&] { return log.PictureCount() == pictures; }));
    ASSERT_TRUE(WaitFor([&] { return stream || log.fileEnds.load() == 1; }));
}

void Close(const Library& lib, int port, bool stream) {
    EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
    EXPECT_EQ(stream ? lib.QL_PLAY_CloseStream(port) : lib.QL_PLAY_CloseFile(port), 1);
}

// What the display callback saw: the played time with each picture.
struct DisplayLog {
    std::mutex mutex;
    std::vector<std::pair<LONG, std::vector<uint8_t>>> pictures;
    std::atomic<int> count{0};
    std::atomic<int> ends{0};

    static void QL_CALL OnDisplay(LONG, BYTE* buf, LONG size, LONG w, LONG h, LONG stamp, LONG, void* user) {
        auto* s = static_cast<DisplayLog*>(user);
        const size_t n = size_t(w) * size_t(h) * 3 / 2;
        if (buf && size_t(size) >= n) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->pictures.emplace_back(stamp, std::vector<uint8_t>(buf, buf + n));
        }
        ++s->count;
    }
    static void QL_CALL OnFileEnd(LONG, void* user) { ++static_cast<DisplayLog*>(user)->ends; }
};

// Plays the bytes as a file or pushes them as a stream through the clock
// until `pictures` were shown; each comes with its played time. The played
// time at the end goes to *end.
std::vector<std::pair<LONG, std::vector<uint8_t>>> ShowAll(const Library& lib, int port,
                                                           const std::vector<uint8_t>& bytes, bool stream,
                                                           size_t pictures, DWORD* end) {
    TempDir dir;
    const std::string file = dir.Write("camera.ps", std::string(bytes.begin(), bytes.end()));
    DisplayLog shown;
    EXPECT_EQ(stream ? lib.QL_PLAY_OpenStream(port, nullptr, 0, 1 << 20) : lib.QL_PLAY_OpenFile(port, file.c_str()), 1);
    EXPECT_EQ(lib.QL_PLAY_SetDisplayCallBack(port, &DisplayLog::OnDisplay, &shown), 1);
    EXPECT_EQ(lib.QL_PLAY_SetFileEndCallBack(port, &DisplayLog::OnFileEnd, &shown), 1);
    EXPECT_EQ(lib.QL_PLAY_Play(port, nullptr), 1);
    if (stream)
        Push(lib, port, bytes, 1400);
    EXPECT_TRUE(WaitFor([&] { return shown.count.load() == int(pictures); }));
    EXPECT_TRUE(WaitFor([&] { return stream || shown.ends.load() == 1; }));
    *end = lib.QL_PLAY_GetPlayedTimeEx(port);
    Close(lib, port, stream);
    std::lock_guard<std::mutex> lock(shown.mutex);
    return std::move(shown.pictures);
}

// Each picture shown came with the time of its own frame.
void ExpectOwnTimes(const H264Stream& video, const std::vector<std::pair<LONG, std::vector<uint8_t>>>& shown) {
    for (const auto& [stamp, picture] : shown) {
        const int source = ClosestSource(video, picture);
        ASSERT_GE(source, 0);
        EXPECT_EQ(stamp, LONG(source * 40)) << source;
    }
}

}  // namespace

// A field-coded camera stream shows both fields, a cropped one no rows of
// padding. (Each interlaced P-frame begins with a picture-timing unit: it
// goes out when the next frame begins, so the last one stays behind.)
TEST(ProgramStreamPlayback, InterlacedAndCroppedPicturesAreShownWhole) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    struct Case {
        const char* name;
        int width, height;
        H264Options options;
        size_t missing;
    } cases[] = {
        {"interlaced 704x576", 704, 576, {"main", "interlaced=1"}, 1},
        {"cropped 640x360", 640, 360, {"high", ""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const H264Stream video = MediaFactory::EncodeH264(c.width, c.height, 10, 25, 5, 0, c.options);
        const std::vector<uint8_t> ps = ProgramStream(video, 3600);
        for (bool stream : {false, true}) {
            SCOPED_TRACE(stream ? "stream" : "file");
            const int port = stream ? 7 : 8;
            Log log;
            ASSERT_NO_FATAL_FAILURE(PlayThrough(lib, port, ps, stream, video.units.size() - c.missing, log));
            LONG w = 0, h = 0;
            EXPECT_EQ(lib.QL_PLAY_GetPictureSize(port, &w, &h), 1);
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            Close(lib, port, stream);
            ExpectPictures(log, video, c.width, c.height, c.missing);
        }
    }
}

// The played time is the stream's clock since its first frame, to the
// frame: key frames off whole seconds, the clock wrapping half-way through.
// Without a clock each picture comes with its own time; with one, each
// picture shown comes with its own time, not that of the frame the play
// thread is decoding ahead.
TEST(ProgramStreamPlayback, ThePlayedTimeFollowsTheStreamsClock) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const H264Stream video = MediaFactory::EncodeH264(176, 144, 50, 25, 12);
    const std::vector<uint8_t> ps = ProgramStream(video, kClockWrap - 90000);
    const DWORD last = DWORD(video.units.size() - 1) * 40;

    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream, decode callback" : "file, decode callback");
        const int port = stream ? 9 : 10;
        Log log;
        ASSERT_NO_FATAL_FAILURE(PlayThrough(lib, port, ps, stream, video.units.size(), log));
        EXPECT_EQ(lib.QL_PLAY_GetPlayedTimeEx(port), last);
        EXPECT_EQ(lib.QL_PLAY_GetPlayedTime(port), last / 1000);
        Close(lib, port, stream);
        std::lock_guard<std::mutex> lock(log.mutex);
        for (size_t i = 0; i < log.pictures.size(); ++i)
            EXPECT_EQ(log.pictures[i].stamp, LONG(i * 40)) << i;
    }

    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream, display callback" : "file, display callback");
        DWORD end = 0;
        const auto shown = ShowAll(lib, stream ? 11 : 12, ps, stream, video.units.size(), &end);
        EXPECT_EQ(end, last);
        ASSERT_EQ(shown.size(), video.units.size());
        ExpectOwnTimes(video, shown);
    }
}

// x264's B-frames: the frames come, with their clock, in decoding order, the
// pictures in display order; each picture takes its own frame's time, in
// turn, with the clock and without. A stream, which never ends, shows all
// but the pictures held back at its end.
TEST(ProgramStreamPlayback, PicturesInDisplayOrderComeWithTheirOwnTimes) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const H264Stream video = MediaFactory::EncodeH264(176, 144, 50, 25, 12, 2);
    size_t streamed = 0;
    ASSERT_EQ(MediaFactory::DecodeH264(video.units, &streamed).size(), video.units.size());
    const std::vector<uint8_t> ps = ProgramStream(video, 90000);

    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "file");
        const size_t pictures = stream ? streamed : video.units.size();
        Log log;
        ASSERT_NO_FATAL_FAILURE(PlayThrough(lib, stream ? 13 : 14, ps, stream, pictures, log));
        EXPECT_EQ(lib.QL_PLAY_GetPlayedTimeEx(stream ? 13 : 14), DWORD(pictures - 1) * 40);
        Close(lib, stream ? 13 : 14, stream);
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            for (size_t i = 0; i < log.pictures.size(); ++i)
                EXPECT_EQ(log.pictures[i].stamp, LONG(i * 40)) << i;
        }
        DWORD end = 0;
        const auto shown = ShowAll(lib, stream ? 15 : 16, ps, stream, pictures, &end);
        EXPECT_EQ(end, DWORD(pictures - 1) * 40);
        ExpectOwnTimes(video, shown);
    }
}
