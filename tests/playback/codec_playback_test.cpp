// MPEG-4 and SVAC recordings played to their end through the real
// libqlplayer.so and its modules: MPEG-4 in a KQAV file and an ED stream
// close to the source pictures, and an encrypted SVAC ED stream opened with
// the key given through QL_PLAY_SetDecodePassword, before the pictures or
// from inside the password callback. A build whose library parses neither
// KQAV nor ED skips them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "container_format.h"
#include "format_type.h"
#include "qlplayer.h"
#include "stream_type.h"
#include "support/callback_log.h"
#include "support/sample_containers.h"
#include "callbacks/wait_until.h"
#include "support/temp_dir.h"

namespace {
using Bytes = std::vector<uint8_t>;
constexpr char kKey[] = "sesame-open-1234";

// An export of the library under test, loaded once for the suite.
template <typename F>
F Export(const char* name) {
    static void* const lib = dlopen(QL_TEST_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    F f = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    if (!f)
        throw std::runtime_error(std::string("no export ") + name);
    return f;
}
#define QL(name) Export<decltype(&::name)>(#name)

#define SKIP_WITHOUT(what, registered) \
    if (!(registered))                 \
    GTEST_SKIP() << what " is not parsed by this build"

SampleRecordingParams Small() {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 50;
    return p;
}

// Opens the port on a file or a stream, its pictures and sound to the
// decode callback, and plays; `started` runs once the port plays, before
// any byte of a stream is given.
template <typename Started>
void Play(int port, const std::string& file, const Bytes* stream, CallbackLog& log,
          Started started) {
    ASSERT_EQ(stream ? QL(QL_PLAY_OpenStream)(port, nullptr, 0, 1 << 20) : QL(QL_PLAY_OpenFile)(port, file.c_str()), 1);
    ASSERT_EQ(QL(QL_PLAY_SetDecCallBackEx)(port, &CallbackLog::OnDecode, &log), 1);
    ASSERT_EQ(QL(QL_PLAY_SetFileEndCallBack)(port, &CallbackLog::OnFileEnd, &log), 1);
    ASSERT_EQ(QL(QL_PLAY_PlaySound)(port), 1);
    ASSERT_EQ(QL(QL_PLAY_Play)(port, nullptr), 1);
    started();
    if (!stream) {
        ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 1; }));
        return;
    }
    for (size_t at = 0; at < stream->size();) {
        const DWORD n = DWORD(std::min<size_t>(4096, stream->size() - at));
        if (QL(QL_PLAY_InputData)(port, const_cast<BYTE*>(stream->data() + at), n))
            at += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WaitUntil([&] { return QL(QL_PLAY_GetSourceBufferRemain)(port) == 0; }));
}

void Close(int port, bool stream) {
    EXPECT_EQ(QL(QL_PLAY_Stop)(port), 1);
    EXPECT_EQ(stream ? QL(QL_PLAY_CloseStream)(port) : QL(QL_PLAY_CloseFile)(port), 1);
}

// The source pictures from `first` on shown in order, each at least
// minPsnr close.
void ExpectShown(CallbackLog& log, const H264Stream& video, double minPsnr, size_t first = 0) {
    const size_t n = video.pictures.size() - first;
    ASSERT_TRUE(WaitUntil([&] { return log.PictureCount() >= n; }));
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.pictures.size(), n);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(first + i);
        const SourcePicture& src = video.pictures[first + i];
        const CallbackLog::Picture& p = log.pictures[i];
        ASSERT_EQ(p.width, src.width);
        ASSERT_EQ(p.height, src.height);
        ASSERT_EQ(p.bytes.size(), src.data.size());
        EXPECT_GT(MediaFactory::Psnr(src.Y(), p.bytes.data(), src.LumaSize()), minPsnr);
        EXPECT_GT(MediaFactory::Psnr(src.U(), p.bytes.data() + src.LumaSize(), src.ChromaSize()), minPsnr);
        EXPECT_GT(MediaFactory::Psnr(src.V(), p.bytes.data() + src.LumaSize() + src.ChromaSize(), src.ChromaSize()),
                  minPsnr);
    }
}

std::vector<int16_t> SoundOf(const SampleMedia& m) {
    return MediaFactory::G711Decode(MediaFactory::G711Encode(m.pcm, true), true);
}

struct PasswordLog {
    std::mutex mutex;
    std::vector<LONG> reasons;
    bool wrongFirst = false;  // a wrong key at reason 1, the right one at reason 2

    static void QL_CALL OnNeedPassword(LONG nPort, LONG nReason, void* user) {
        auto* log = static_cast<PasswordLog*>(user);
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->reasons.push_back(nReason);
        }
        QL(QL_PLAY_SetDecodePassword)(nPort, log->wrongFirst && nReason == 1 ? "sesame-open-0000" : kKey);
    }
    std::vector<LONG> Reasons() {
        std::lock_guard<std::mutex> lock(mutex);
        return reasons;
    }
};
}  // namespace

TEST(CodecPlayback, Mpeg4InAKqavFileAndAnEdStreamPlaysCloseToTheSource) {
    SKIP_WITHOUT("KQAV or ED", FormatOfFile(FORMAT_KQAV) && FormatOfStream(STREAM_ED));
    TempDir dir;
    for (SampleContainer container : {SampleContainer::kKqav, SampleContainer::kEd}) {
        const bool stream = container == SampleContainer::kEd;  // ED comes as streams only
        SCOPED_TRACE(stream ? "ED stream" : "KQAV file");
        const int port = stream ? 21 : 20;
        const SampleMedia m = MakeSampleMedia(container, Small(), {SampleCodec::kMpeg4});
        const std::string file = dir.Write("mpeg4.kqav", std::string(m.bytes.begin(), m.bytes.end()));
        CallbackLog log;
        Play(port, file, stream ? &m.bytes : nullptr, log, [] {});
        ExpectShown(log, m.video, 35.0);
        ASSERT_TRUE(WaitUntil([&] { return log.Pcm16().size() >= m.pcm.size(); }));
        EXPECT_EQ(log.Pcm16(), SoundOf(m));
        Close(port, stream);
    }
}

// An encrypted SVAC stream: with the key given before its frames no password
// is asked for. Without it the first frame asks with reason 1, and a key
// given inside the callback is tried on that same frame, so every picture is
// shown. A wrong key given there fails the second and last try of that frame
// (reason 2); the right key then given opens the frames after it.
TEST(CodecPlayback, AnEncryptedSvacStreamOpensWithTheKeyGivenBeforeOrWhenAskedFor) {
    SKIP_WITHOUT("ED", FormatOfStream(STREAM_ED));
    const SampleMedia m = MakeSampleMedia(SampleContainer::kEd, Small(), {SampleCodec::kSvac, SvacKeyFromText(kKey)});
    const struct {
        const char* name;
        bool keyFirst, wrongFirst;
        std::vector<LONG> reasons;
        size_t firstShown;
    } cases[] = {
        {"the key before the frames", true, false, {}, 0},
        {"the key when asked", false, false, {1}, 0},
        {"a wrong key when asked, then the right one", false, true, {1, 2}, 1},
    };
    int port = 22;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        PasswordLog asked;
        asked.wrongFirst = c.wrongFirst;
        ASSERT_EQ(QL(QL_PLAY_SetNeedDecodePasswordCallbackFun)(port, &PasswordLog::OnNeedPassword, &asked), 1);
        CallbackLog log;
        Play(port, "", &m.bytes, log, [&] {
            if (c.keyFirst) {
                EXPECT_EQ(QL(QL_PLAY_SetDecodePassword)(port, kKey), 1);
            }
        });
        ExpectShown(log, m.video, 60.0, c.firstShown);  // raw layers: the very pictures
        EXPECT_EQ(asked.Reasons(), c.reasons);
        ASSERT_TRUE(WaitUntil([&] { return log.Pcm16().size() >= m.pcm.size(); }));
        EXPECT_EQ(log.Pcm16(), SoundOf(m));
        Close(port, true);
    }
}
