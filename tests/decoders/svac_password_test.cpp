// Which key an encrypted SVAC recording is opened with, played through the
// exports as a file and as a stream: a password given before Play is the
// one Play uses, through Stop and Play again, until the key record is set
// after it; the password ends with the file it was given for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "callbacks/wait_until.h"
#include "qlplayer.h"
#include "support/callback_log.h"
#include "support/sample_containers.h"
#include "support/temp_dir.h"

namespace {
constexpr char kKey[] = "sesame-open-1234";
constexpr char kWrong[] = "sesame-open-0000";
constexpr LONG kPort = 30;

struct Asked {
    std::atomic<int> times{0};
    static void QL_CALL OnNeedPassword(LONG, LONG, void* user) { ++static_cast<Asked*>(user)->times; }
};

void SetRecordKey(const char* text) {
    DecodeKeyRecord rec{};
    std::strcpy(rec.key, text);
    ASSERT_EQ(QL_PLAY_SetParam(kPort, QL_PARAM_DECODE_KEY, &rec), 1);
}

class SvacPasswordTest : public ::testing::Test {
protected:
    void TearDown() override { SetRecordKey(""); }  // the port's record as a fresh library has it

    bool Open() {
        return stream ? QL_PLAY_OpenStream(kPort, nullptr, 0, 1 << 20) == 1
                      : QL_PLAY_OpenFile(kPort, path.c_str()) == 1;
    }
    bool Close() { return (stream ? QL_PLAY_CloseStream(kPort) : QL_PLAY_CloseFile(kPort)) == 1; }

    // Plays the recording to its end; the pictures decoded and the times the
    // port asked for a password.
    void PlayToTheEnd(size_t* pictures, int* asked) {
        CallbackLog log;
        Asked ask;
        ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kPort, &CallbackLog::OnDecode, &log), 1);
        ASSERT_EQ(QL_PLAY_SetFileEndCallBack(kPort, &CallbackLog::OnFileEnd, &log), 1);
        ASSERT_EQ(QL_PLAY_SetNeedDecodePasswordCallbackFun(kPort, &Asked::OnNeedPassword, &ask), 1);
        ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
        if (stream) {
            for (size_t at = 0; at < media.bytes.size();) {
                const DWORD n = DWORD(std::min<size_t>(65536, media.bytes.size() - at));
                ASSERT_TRUE(WaitUntil([&] { return QL_PLAY_InputData(kPort, media.bytes.data() + at, n) == 1; }));
                at += n;
            }
            EXPECT_TRUE(WaitUntil([&] { return QL_PLAY_GetSourceBufferRemain(kPort) == 0; }));
            // The last frame is decoded, or asked a password for.
            EXPECT_TRUE(WaitUntil([&] { return log.PictureCount() == Frames() || ask.times.load() > 0; }));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return log.fileEnds.load() > 0; }));
        }
        EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
        ASSERT_EQ(QL_PLAY_SetNeedDecodePasswordCallbackFun(kPort, nullptr, nullptr), 1);
        *pictures = log.PictureCount();
        *asked = ask.times.load();
    }

    size_t Frames() const { return media.video.pictures.size(); }

    bool stream = false;
    std::string path;
    SampleMedia media;
};

TEST_F(SvacPasswordTest, APasswordGivenBeforePlayIsTheKeyPlayUsesUntilReplaced) {
    const SampleVideo svac{SampleCodec::kSvac, SvacKeyFromText(kKey)};
    media = MakeSampleMedia(SampleContainer::kEd, SmallRecordingParams(30, false), svac);
    TempDir dir;
    path = dir.Write("svac.ed", std::string(media.bytes.begin(), media.bytes.end()));

    const struct {
        const char* name;
        const char* recordBeforeOpen;  // null: left empty
        const char* password;          // given after Open, before Play
        const char* recordAfter;       // set after the password; null: not set
        bool reopened;                 // closed and opened again before Play
        int plays;                     // Play, to the end, Stop; as often
        bool opens;                    // every picture decoded, no password asked
    } cases[] = {
        {"the password", nullptr, kKey, nullptr, false, 1, true},
        {"the password, twice played", nullptr, kKey, nullptr, false, 2, true},
        {"the password over the record", kWrong, kKey, nullptr, false, 1, true},
        {"the record set after the password", nullptr, kKey, kWrong, false, 1, false},
        {"a wrong password over the record", kKey, kWrong, nullptr, false, 1, false},
        {"the record, the password's file closed", kKey, kWrong, nullptr, true, 1, true},
    };
    for (const bool s : {false, true}) {
        stream = s;
        for (const auto& c : cases) {
            if (stream && c.plays > 1)
                continue;  // a stream's bytes are gone once played
            SCOPED_TRACE(std::string(c.name) + (stream ? ", stream" : ", file"));
            SetRecordKey(c.recordBeforeOpen ? c.recordBeforeOpen : "");
            ASSERT_TRUE(Open());
            EXPECT_EQ(QL_PLAY_SetDecodePassword(kPort, c.password), 1);
            if (c.recordAfter)
                SetRecordKey(c.recordAfter);
            if (c.reopened) {
                ASSERT_TRUE(Close());
                ASSERT_TRUE(Open());
            }
            for (int play = 0; play < c.plays; ++play) {
                SCOPED_TRACE(play);
                size_t pictures = 0;
                int asked = 0;
                PlayToTheEnd(&pictures, &asked);
                EXPECT_EQ(pictures, c.opens ? Frames() : 0u);
                EXPECT_EQ(asked > 0, !c.opens) << asked;
            }
            EXPECT_TRUE(Close());
        }
    }
}

}  // namespace
