// KQAV files and streams, ED streams and F2 files written from their layouts,
// played and sought through the real libqlplayer.so.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback_library.h"
#include "support/kqav_writer.h"
#include "support/sample_containers.h"
#include "support/temp_dir.h"

using namespace playback;

namespace {

using Bytes = std::vector<uint8_t>;

struct Texts {
    std::mutex mutex;
    std::vector<std::string> seen;
    static void QL_CALL OnWaterMark(BYTE* pBuf, LONG nType, LONG nSize, LONG nSize2, LONG nFlag, void* user) {
        auto* t = static_cast<Texts*>(user);
        std::lock_guard<std::mutex> lock(t->mutex);
        if (nType == 0 && nSize == nSize2 && nFlag == 1)
            t->seen.emplace_back(reinterpret_cast<const char*>(pBuf), size_t(nSize));
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

void QL_CALL OnIndexReady(LONG, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

std::atomic<int> g_indexed[QL_MAX_PORT + 1];

// Opens the bytes as a file on the port and waits for its index; false when
// either fails.
bool OpenIndexed(const Library& lib, const TempDir& dir, int port, const Bytes& bytes) {
    const std::string file = dir.Write("indexed", std::string(bytes.begin(), bytes.end()));
    std::atomic<int>* indexed = &g_indexed[port];
    indexed->store(0);
    return lib.QL_PLAY_SetFileRefCallBack(port, &OnIndexReady, indexed) == 1 &&
           lib.QL_PLAY_OpenFile(port, file.c_str()) == 1 && WaitFor([&] { return indexed->load() == 1; });
}

SampleRecordingParams Small(int frames) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = frames;
    return p;
}

// KQAV frames back to back: a text frame goes in front of frame `at`.
Bytes WithText(const Bytes& kqav, size_t at, const std::string& text) {
    size_t pos = 0;
    for (size_t i = 0; i < at && pos + 24 <= kqav.size(); ++i)
        pos += size_t(kqav[pos + 12]) | size_t(kqav[pos + 13]) << 8 | size_t(kqav[pos + 14]) << 16;
    KqavWriter t;
    t.Text(text, 0, PackTime(2024, 5, 17, 12, 30, 0));
    Bytes out(kqav.begin(), kqav.begin() + std::ptrdiff_t(pos));
    out.insert(out.end(), t.Bytes().begin(), t.Bytes().end());
    out.insert(out.end(), kqav.begin() + std::ptrdiff_t(pos), kqav.end());
    return out;
}

// Plays a file or pushes the bytes as a stream; every picture and the sound
// go to the decode callback, the texts to `texts`.
void PlayThrough(const Library& lib, int port, const std::string& file, const Bytes* stream, CallbackLog& log,
                 Texts* texts, size_t pictures) {
    ASSERT_TRUE(OpenAndPlay(lib, port, stream ? nullptr : file.c_str(), log, nullptr, [&] {
        return !texts || lib.QL_PLAY_SetWaterMarkCallBack(port, &Texts::OnWaterMark, texts) == 1;
    }));
    if (stream) {
        Push(lib, port, *stream, 3000);
        ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetSourceBufferRemain(port) == 0; }));
    } else {
        ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
    }
    ASSERT_TRUE(WaitFor([&] { return log.PictureCount() >= pictures; }));
}

}  // namespace

TEST(FormatsPlayback, AKqavFileAndTheSameBytesAsAStream) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const SampleRecordingParams params = Small(50);
    const SampleRecording rec = SampleRecording::MakeFd(params);
    const Bytes kqav = WithText(WithText(WriteSampleContainer(SampleContainer::kKqav, params), 0, "camera 7"), 21,
                                "12:30:00 gate");
    TempDir dir;
    const std::string file = dir.Write("sample.kqav", std::string(kqav.begin(), kqav.end()));
    const std::vector<int16_t> sound = AlawSound(rec);
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "file");
        const int port = stream ? 11 : 10;
        CallbackLog log;
        Texts texts;
        PlayThrough(lib, port, file, stream ? &kqav : nullptr, log, &texts, rec.video.pictures.size());
        ASSERT_TRUE(WaitFor([&] { return log.Pcm16().size() >= sound.size(); }));
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        ExpectPictures(log, rec, 176, 144);
        EXPECT_EQ(log.Pcm16(), sound);
        EXPECT_EQ(texts.Seen(), (std::vector<std::string>{"camera 7", "12:30:00 gate"}));
        EXPECT_EQ(stream ? lib.QL_PLAY_CloseStream(port) : lib.QL_PLAY_CloseFile(port), 1);
    }
}

TEST(FormatsPlayback, AnEdStream) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const SampleRecordingParams params = Small(50);
    const SampleRecording rec = SampleRecording::MakeFd(params);
    const Bytes ed = WriteSampleContainer(SampleContainer::kEd, params);
    const std::vector<int16_t> sound = AlawSound(rec);
    CallbackLog log;
    PlayThrough(lib, 12, "", &ed, log, nullptr, rec.video.pictures.size());
    ASSERT_TRUE(WaitFor([&] { return log.Pcm16().size() >= sound.size(); }));
    EXPECT_EQ(lib.QL_PLAY_Stop(12), 1);
    ExpectPictures(log, rec, 176, 144);
    EXPECT_EQ(log.Pcm16(), sound);
    EXPECT_EQ(lib.QL_PLAY_CloseStream(12), 1);
}

// The index ends at the last key frame (frame 50), and the total is the last
// sequence number less the first key frame's: 75 - 1.
TEST(FormatsPlayback, AKqavFileSeeksByFrameAndTime) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const SampleRecordingParams params = Small(75);  // key frames at 0, 25 and 50; seconds 0, 1, 2
    const SampleRecording rec = SampleRecording::MakeFd(params);
    TempDir dir;
    constexpr int kPort = 13;
    ASSERT_TRUE(OpenIndexed(lib, dir, kPort, WriteSampleContainer(SampleContainer::kKqav, params)));
    EXPECT_EQ(lib.QL_PLAY_GetFileTotalFrames(kPort), 74u);
    EXPECT_EQ(lib.QL_PLAY_GetFileTime(kPort), 2u);
    CallbackLog log;
    ASSERT_EQ(lib.QL_PLAY_SetDisplayCallBack(kPort, &CallbackLog::OnDisplay, &log), 1);
    ASSERT_EQ(lib.QL_PLAY_Pause(kPort, 1), 1);
    ASSERT_EQ(lib.QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return log.displayed.load() >= 1; }));
    // Frames 60 and 73 lie behind the last key frame; 2,000 ms is the end.
    struct Seek {
        bool byTime;
        DWORD value;
        int frame;
    } seeks[] = {{false, 33, 33},  {false, 60, 60},  {false, 73, 73}, {true, 1480, 25 + 480 / 40},
                 {true, 1999, 49}, {true, 2000, 73}, {false, 24, 24}, {false, 0, 0}};
    for (const Seek& r : seeks) {
        SCOPED_TRACE(std::string(r.byTime ? "time " : "frame ") + std::to_string(r.value));
        const int shown = log.displayed.load();
        ASSERT_EQ(
            r.byTime ? lib.QL_PLAY_SetPlayedTimeEx(kPort, r.value) : lib.QL_PLAY_SetCurrentFrameNum(kPort, r.value), 1);
        ASSERT_TRUE(WaitFor([&] { return log.displayed.load() > shown; }));
        EXPECT_EQ(ClosestSource(rec, log.LastShown()), r.frame);
        ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetCurrentFrameNum(kPort) == DWORD(r.frame); }));
    }
    EXPECT_EQ(lib.QL_PLAY_SetCurrentFrameNum(kPort, 74), 0);  // the total
    EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(lib.QL_PLAY_CloseFile(kPort), 1);
}

// F2 files are indexed record by record and placed by time, but their
// MPEG-4 records are framed by no parser: no pictures.
TEST(FormatsPlayback, AnF2FileIsIndexedAndPlacedByTimeWithoutPictures) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    constexpr int kPort = 14;
    ASSERT_TRUE(OpenIndexed(lib, dir, kPort, WriteSampleContainer(SampleContainer::kF2, Small(75))));
    EXPECT_EQ(lib.QL_PLAY_GetFileTotalFrames(kPort), 0u);
    EXPECT_EQ(lib.QL_PLAY_GetFileTime(kPort), 2u);
    CallbackLog log;
    ASSERT_EQ(lib.QL_PLAY_SetDecCallBackEx(kPort, &CallbackLog::OnDecode, &log), 1);
    ASSERT_EQ(lib.QL_PLAY_SetFileEndCallBack(kPort, &CallbackLog::OnFileEnd, &log), 1);
    ASSERT_EQ(lib.QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
    EXPECT_EQ(log.PictureCount(), 0u);
    // By time, to the record of that second; by frame there is nothing.
    EXPECT_EQ(lib.QL_PLAY_SetPlayedTimeEx(kPort, 1000), 1);
    EXPECT_EQ(lib.QL_PLAY_SetCurrentFrameNum(kPort, 0), 0);
    EXPECT_EQ(lib.QL_PLAY_SetPlayedTimeEx(kPort, 2001), 0);
    EXPECT_EQ(lib.QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(lib.QL_PLAY_CloseFile(kPort), 1);
}
