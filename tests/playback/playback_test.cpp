// A recording played from QL_PLAY_Play to QL_PLAY_Stop through the real
// libqlplayer.so (loaded from the build, its modules beside it): a generated
// FD file, and the same bytes pushed as a stream; the same recording as a
// program stream and as an AVI file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback_library.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/callback_log.h"
#include "support/sample_containers.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

using namespace playback;
using Log = CallbackLog;

TEST(Playback, AFileAndTheSameBytesAsAStreamGiveThePictures) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    SampleRecordingParams params;
    params.width = 176;
    params.height = 128;  // shown as 176 x 120
    params.frames = 50;
    const SampleRecording rec = SampleRecording::MakeFd(params);
    TempDir dir;
    const std::string file = dir.Write("sample.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    const std::vector<int16_t> sound = MediaFactory::G711Decode(MediaFactory::G711Encode(rec.pcm, true), true);
    HWND w = lib.QLW_CreateWindow(16, 16, 0, 0);

    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "file");
        const int port = stream ? 2 : 1;
        Log log;
        ASSERT_TRUE(OpenAndPlay(lib, port, stream ? nullptr : file.c_str(), log, w));
        if (stream)
            Push(lib, port, rec.bytes, 4096);
        ASSERT_TRUE(WaitFor([&] { return log.PictureCount() == rec.video.pictures.size(); }));
        if (!stream)
            ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
        else  // the sound behind the last picture too, before the stop
            ASSERT_TRUE(WaitFor(
                [&] { return lib.QL_PLAY_GetSourceBufferRemain(port) == 0 && log.Pcm16().size() >= sound.size(); }));
        LONG pw = 0, ph = 0;
        EXPECT_EQ(lib.QL_PLAY_GetPictureSize(port, &pw, &ph), 1);
        EXPECT_EQ(pw, 176);
        EXPECT_EQ(ph, 120);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        EXPECT_EQ(log.fileEnds.load(), stream ? 0 : 1);
        ExpectPictures(log, rec, 176, 120);
        // The sound as its codes decode, block after block.
        EXPECT_EQ(log.Pcm16(), sound);
        // One size change: from the output's first 352 x 288 to 176 x 120.
        EXPECT_EQ(Messages(lib, w), 1);
        EXPECT_EQ(stream ? lib.QL_PLAY_CloseStream(port) : lib.QL_PLAY_CloseFile(port), 1);
    }
    lib.QLW_DestroyWindow(w);
}

TEST(Playback, TheClockPresentsAFileAtItsFrameRate) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    SampleRecordingParams params;
    params.frames = 40;
    const SampleRecording rec = SampleRecording::MakeFd(params);
    TempDir dir;
    const std::string file = dir.Write("sample.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    constexpr int kPort = 3;
    Log log;
    ASSERT_EQ(lib.QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(kPort, &Log::OnDisplay, &log), 1);
    ASSERT_EQ(lib.QL_PLAY_SetFileEndCallBack(kPort, &Log::OnFileEnd, &log), 1);
    ASSERT_EQ(lib.QL_PLAY_PlaySound(kPort), 1);
    ASSERT_EQ(lib.QL_PLAY_Play(kPort, nullptr), 1);
    // Registered once playing, the decode callback takes what the clock
    // presents, and the file's sound.
    ASSERT_EQ(lib.QL_PLAY_SetDecCallBackEx(kPort, &Log::OnDecode, &log), 1);
    ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
    EXPECT_EQ(lib.QL_PLAY_GetCurrentFrameRate(kPort), 25u);
    EXPECT_EQ(log.displayed.load(), 40);
    EXPECT_EQ(lib.QL_PLAY_GetPlayedFrames(kPort), 40u);
    EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(log.fileEnds.load(), 1);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // The first picture may come before the decode callback was set.
        ASSERT_GE(log.pictures.size(), 39u);
        for (const Log::Picture& p : log.pictures)
            EXPECT_EQ(p.rate, 25);
        EXPECT_FALSE(log.sound.empty());
    }
    EXPECT_EQ(lib.QL_PLAY_CloseFile(kPort), 1);
}

// The end of a file is reported once its last picture has been shown, not
// when the clock takes it from the queue: a host that stops at the end has
// seen every picture.
TEST(Playback, TheEndIsReportedOnceTheLastPictureHasBeenShown) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const SampleRecording rec = SampleRecording::MakeFd(SmallRecordingParams(10, false));
    TempDir dir;
    const std::string file = dir.Write("end.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    struct Host {
        std::atomic<int> shown{0}, ends{0}, endsWhileShowingTheLast{-1};
        static void QL_CALL OnDisplay(LONG, BYTE*, LONG, LONG, LONG, LONG, LONG, void* user) {
            auto* h = static_cast<Host*>(user);
            if (++h->shown == 10) {
                // Long enough for the play thread to find the queue empty.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                h->endsWhileShowingTheLast = h->ends.load();
            }
        }
        static void QL_CALL OnFileEnd(LONG, void* user) { ++static_cast<Host*>(user)->ends; }
    } host;
    constexpr int kPort = 4;
    ASSERT_EQ(lib.QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(kPort, &Host::OnDisplay, &host), 1);
    ASSERT_EQ(lib.QL_PLAY_SetFileEndCallBack(kPort, &Host::OnFileEnd, &host), 1);
    ASSERT_EQ(lib.QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return host.ends.load() == 1; }));
    EXPECT_EQ(host.shown.load(), 10);
    EXPECT_EQ(host.endsWhileShowingTheLast.load(), 0);
    EXPECT_EQ(lib.QL_PLAY_GetPlayedFrames(kPort), 10u);
    EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(lib.QL_PLAY_CloseFile(kPort), 1);
}

TEST(Playback, AProgramStreamPushedInPiecesAndAsAFile) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    SampleRecordingParams params;
    params.width = 176;
    params.height = 144;
    params.frames = 50;
    const SampleRecording rec = SampleRecording::MakeFd(params);
    const std::vector<uint8_t> ps = WriteSampleContainer(SampleContainer::kPs, params);
    TempDir dir;
    const std::string file = dir.Write("sample.ps", std::string(ps.begin(), ps.end()));
    const std::vector<int16_t> sound = MediaFactory::G711Decode(MediaFactory::G711Encode(rec.pcm, true), true);

    for (bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "stream" : "file");
        const int port = stream ? 4 : 5;
        Log log;
        ASSERT_TRUE(OpenAndPlay(lib, port, stream ? nullptr : file.c_str(), log));
        if (stream)
            Push(lib, port, ps, 1400);  // the pieces a network camera's packets bring
        ASSERT_TRUE(WaitFor([&] { return log.PictureCount() == rec.video.pictures.size(); }));
        if (stream)
            ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetSourceBufferRemain(port) == 0; }));
        else
            ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
        ASSERT_TRUE(WaitFor([&] { return log.Pcm16().size() >= sound.size(); }));
        LONG pw = 0, ph = 0;
        EXPECT_EQ(lib.QL_PLAY_GetPictureSize(port, &pw, &ph), 1);
        EXPECT_EQ(pw, 176);
        EXPECT_EQ(ph, 144);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        ExpectPictures(log, rec, 176, 144);
        EXPECT_EQ(log.Pcm16(), sound);
        EXPECT_EQ(stream ? lib.QL_PLAY_CloseStream(port) : lib.QL_PLAY_CloseFile(port), 1);
    }
}

TEST(Playback, AnAviFilePlaysAndSeeksByFrame) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    SampleRecordingParams params;
    params.width = 176;
    params.height = 144;
    params.frames = 75;  // key frames at 0, 25 and 50
    const SampleRecording rec = SampleRecording::MakeFd(params);
    const std::vector<uint8_t> avi = WriteSampleContainer(SampleContainer::kAvi, params);
    TempDir dir;
    const std::string file = dir.Write("sample.avi", std::string(avi.begin(), avi.end()));
    constexpr int kPort = 6;
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "not indexed");
        Log log;
        // The index is built for a host that asked to hear of it.
        if (indexed) {
            ASSERT_EQ(lib.QL_PLAY_SetFileRefCallBack(kPort, &Log::OnIndexBuilt, &log), 1);
        }
        ASSERT_TRUE(OpenAndPlay(lib, kPort, file.c_str(), log));
        ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
        if (indexed) {
            ASSERT_TRUE(WaitFor([&] { return log.indexesBuilt.load() == 1; }));
            EXPECT_EQ(lib.QL_PLAY_GetFileTotalFrames(kPort), 75u);
        }
        EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
        ExpectPictures(log, rec, 176, 144);
        // Its frames carry no time: without the index the played time counts
        // the pictures shown at the stream's rate.
        if (!indexed) {
            std::lock_guard<std::mutex> lock(log.mutex);
            for (size_t i = 0; i < log.pictures.size(); ++i)
                EXPECT_EQ(log.pictures[i].stamp, LONG(i * 40)) << i;
        }
        // 16-bit PCM as written, the chunk in front of the index too.
        EXPECT_EQ(log.Pcm16(), rec.pcm);
        EXPECT_EQ(lib.QL_PLAY_CloseFile(kPort), 1);
    }
    {
        Log log;
        ASSERT_EQ(lib.QL_PLAY_SetFileRefCallBack(kPort, &Log::OnIndexBuilt, &log), 1);
        ASSERT_EQ(lib.QL_PLAY_OpenFile(kPort, file.c_str()), 1);
        ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(kPort, &Log::OnDisplay, &log), 1);
        ASSERT_EQ(lib.QL_PLAY_Pause(kPort, 1), 1);
        ASSERT_EQ(lib.QL_PLAY_Play(kPort, nullptr), 1);
        ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetFileTotalFrames(kPort) == 75u; }));
        ASSERT_TRUE(WaitFor([&] { return log.displayed.load() >= 1; }));
        // Away from the key frames, behind the last one (an AVI index has no
        // end entry after it), and back to the first.
        for (int frame : {33, 49, 74, 62, 24, 0}) {
            SCOPED_TRACE(frame);
            const int shown = log.displayed.load();
            ASSERT_EQ(lib.QL_PLAY_SetCurrentFrameNum(kPort, DWORD(frame)), 1);
            ASSERT_TRUE(WaitFor([&] { return log.displayed.load() > shown; }));
            EXPECT_EQ(ClosestSource(rec, log.LastShown()), frame);
            ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetCurrentFrameNum(kPort) == DWORD(frame); }));
        }
        EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
        EXPECT_EQ(lib.QL_PLAY_CloseFile(kPort), 1);
    }
}
