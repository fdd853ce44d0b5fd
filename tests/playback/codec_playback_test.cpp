// MPEG-4 and SVAC recordings played to their end through the real
// libqlplayer.so and its modules: MPEG-4 in a KQAV file and an ED stream
// close to the source pictures, and an encrypted SVAC ED stream opened with
// the key given through QL_PLAY_SetDecodePassword, before the pictures or
// from inside the password callback.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "playback_library.h"
#include "support/sample_containers.h"
#include "support/temp_dir.h"

using namespace playback;

namespace {
constexpr char kKey[] = "sesame-open-1234";

SampleRecordingParams Small() {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 50;
    return p;
}

// Plays a file, or pushes the bytes as a stream, to its end; `started` runs
// once the port plays, before any byte of a stream is given.
template <typename Started>
void PlayToTheEnd(const Library& lib, int port, const std::string& file, const SampleMedia* stream, CallbackLog& log,
                  Started started) {
    ASSERT_TRUE(OpenAndPlay(lib, port, stream ? nullptr : file.c_str(), log));
    started();
    if (stream) {
        Push(lib, port, stream->bytes, 4096);
        ASSERT_TRUE(WaitFor([&] { return lib.QL_PLAY_GetSourceBufferRemain(port) == 0; }));
    } else {
        ASSERT_TRUE(WaitFor([&] { return log.fileEnds.load() == 1; }));
    }
}

// The source pictures from `first` on shown in order, each plane at least
// minPsnr close; and all the sound.
void ExpectShownAndHeard(CallbackLog& log, const SampleMedia& m, double minPsnr, size_t first = 0) {
    const std::vector<SourcePicture>& pictures = m.video.pictures;
    const size_t n = pictures.size() - first;
    ASSERT_TRUE(WaitFor([&] { return log.PictureCount() >= n; }));
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        ASSERT_EQ(log.pictures.size(), n);
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(first + i);
            const SourcePicture& src = pictures[first + i];
            const CallbackLog::Picture& p = log.pictures[i];
            ASSERT_EQ(p.width, src.width);
            ASSERT_EQ(p.height, src.height);
            ASSERT_EQ(p.bytes.size(), src.data.size());
            const uint8_t* u = p.bytes.data() + src.LumaSize();
            EXPECT_GT(MediaFactory::Psnr(src.Y(), p.bytes.data(), src.LumaSize()), minPsnr);
            EXPECT_GT(MediaFactory::Psnr(src.U(), u, src.ChromaSize()), minPsnr);
            EXPECT_GT(MediaFactory::Psnr(src.V(), u + src.ChromaSize(), src.ChromaSize()), minPsnr);
        }
    }
    const std::vector<int16_t> sound = MediaFactory::G711Decode(MediaFactory::G711Encode(m.pcm, true), true);
    ASSERT_TRUE(WaitFor([&] { return log.Pcm16().size() >= sound.size(); }));
    EXPECT_EQ(log.Pcm16(), sound);
}

struct PasswordLog {
    const Library* lib = nullptr;
    bool wrongFirst = false;  // a wrong key at reason 1, the right one at reason 2
    std::mutex mutex;
    std::vector<LONG> reasons;

    static void QL_CALL OnNeedPassword(LONG nPort, LONG nReason, void* user) {
        auto* log = static_cast<PasswordLog*>(user);
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->reasons.push_back(nReason);
        }
        log->lib->QL_PLAY_SetDecodePassword(nPort, log->wrongFirst && nReason == 1 ? "sesame-open-0000" : kKey);
    }
    std::vector<LONG> Reasons() {
        std::lock_guard<std::mutex> lock(mutex);
        return reasons;
    }
};
}  // namespace

TEST(CodecPlayback, Mpeg4InAKqavFileAndAnEdStreamPlaysCloseToTheSource) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    TempDir dir;
    for (SampleContainer container : {SampleContainer::kKqav, SampleContainer::kEd}) {
        const bool stream = container == SampleContainer::kEd;  // ED comes as streams only
        SCOPED_TRACE(stream ? "ED stream" : "KQAV file");
        const int port = stream ? 21 : 20;
        const SampleMedia m = MakeSampleMedia(container, Small(), {SampleCodec::kMpeg4});
        const std::string file = dir.Write("mpeg4.kqav", std::string(m.bytes.begin(), m.bytes.end()));
        CallbackLog log;
        PlayToTheEnd(lib, port, file, stream ? &m : nullptr, log, [] {});
        ExpectShownAndHeard(log, m, 35.0);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        EXPECT_EQ(stream ? lib.QL_PLAY_CloseStream(port) : lib.QL_PLAY_CloseFile(port), 1);
    }
}

// An encrypted SVAC stream: with the key given before its frames no password
// is asked for. Without it the first frame asks with reason 1, and a key
// given inside the callback is tried on that same frame, so every picture is
// shown. A wrong key given there fails the second and last try of that frame
// (reason 2); the right key then given opens the frames after it.
TEST(CodecPlayback, AnEncryptedSvacStreamOpensWithTheKeyGivenBeforeOrWhenAskedFor) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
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
        asked.lib = &lib;
        asked.wrongFirst = c.wrongFirst;
        ASSERT_EQ(lib.QL_PLAY_SetNeedDecodePasswordCallbackFun(port, &PasswordLog::OnNeedPassword, &asked), 1);
        CallbackLog log;
        PlayToTheEnd(lib, port, "", &m, log, [&] {
            if (c.keyFirst) {
                EXPECT_EQ(lib.QL_PLAY_SetDecodePassword(port, kKey), 1);
            }
        });
        ExpectShownAndHeard(log, m, 60.0, c.firstShown);  // raw layers: the very pictures
        EXPECT_EQ(asked.Reasons(), c.reasons);
        EXPECT_EQ(lib.QL_PLAY_Stop(port), 1);
        EXPECT_EQ(lib.QL_PLAY_CloseStream(port), 1);
    }
}
