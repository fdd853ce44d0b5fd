// QL_PLAY_CatchPic on playing ports: the picture shown last saved as BMP or
// JPEG under names with dotted folders, the port checks, a stop while a
// snapshot waits, and snapshots while the picture size keeps changing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "player_fixture.h"
#include "snapshot_files.h"

using namespace player_test;
using namespace snapshot_test;

namespace {

// The last picture the display callback was given.
struct LastShown {
    std::mutex mutex;
    std::vector<uint8_t> picture;
    int width = 0, height = 0, count = 0;
    static void QL_CALL On(LONG, BYTE* pBuf, LONG, LONG w, LONG h, LONG, LONG, void* user) {
        auto* s = static_cast<LastShown*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->picture.assign(pBuf, pBuf + size_t(w) * h * 3 / 2);
        s->width = w;
        s->height = h;
        ++s->count;
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(CatchPic, SavesThePictureShownLast) {
    struct Row {
        int height;
        int shownHeight;  // 176 x 128 is shown cropped, and saved as shown
    } rows[] = {{144, 144}, {128, 120}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.height);
        SampleRecordingParams p = SmallParams(25, false);
        p.height = r.height;
        const RecordingOnDisk rec(p);
        constexpr int kPort = 63;
        ASSERT_EQ(QL_PLAY_OpenFile(kPort, rec.path.c_str()), 1);
        LastShown shown;
        ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &LastShown::On, &shown), 1);
        ASSERT_EQ(QL_PLAY_Pause(kPort, 1), 1);
        ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
        ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 1; }));
        ASSERT_EQ(shown.height, r.shownHeight);
        const RgbImage ref = ReferenceRgb(shown.picture.data(), 176, r.shownHeight);

        // Both separators make folders; dots in folder names are no extension.
        const std::string jpg = rec.dir.Path() + "/shots.v1\\day.2/pic.jpg";
        ASSERT_EQ(QL_PLAY_CatchPic(kPort, jpg.c_str()), 1);
        RgbImage img = ReadJpeg(rec.dir.File("shots.v1/day.2/pic.jpg"));
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.width, 176);
        EXPECT_EQ(img.height, r.shownHeight);
        EXPECT_GE(Psnr(img, ref), 30);

        const std::string bmp = rec.dir.File("a.b/pic");
        ASSERT_EQ(QL_PLAY_CatchPic(kPort, bmp.c_str()), 1);
        img = ReadBmp(bmp);
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.height, r.shownHeight);
        EXPECT_LE(MaxDifference(img, ref, 176, r.shownHeight), 2);
        EXPECT_FALSE(Exists(rec.dir.File("a.b/pic_base"))) << "SVC mode 0: one file";

        const std::string plain = rec.dir.Write("plain", "x");
        EXPECT_EQ(QL_PLAY_CatchPic(kPort, (plain + "/x.bmp").c_str()), 0) << "a folder that is a file";
        EXPECT_EQ(QL_PLAY_CatchPic(kPort, nullptr), 0);
        EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
        EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
        QL_PLAY_SetDisplayCallBack(kPort, nullptr, nullptr);
    }
}

TEST(CatchPic, PortChecks) {
    EXPECT_EQ(QL_PLAY_CatchPic(101, "x.bmp"), 0);
    EXPECT_EQ(QL_PLAY_CatchPic(-1, "x.bmp"), 0);
    EXPECT_EQ(QL_PLAY_CatchPic(41, "x.bmp"), 0);  // no player
    EXPECT_EQ(QL_PLAY_GetLastError(41), DWORD(QL_ERR_ORDER));
}

// A port that shows no picture yet is polled with its lock released between
// polls; a stop meanwhile deletes the player, and the snapshot looks it up
// again instead of using the one it found first.
TEST(CatchPicConcurrency, AStopWhileTheSnapshotWaits) {
    const RecordingOnDisk rec(SmallParams(25, false));
    constexpr int kPort = 64;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, rec.path.c_str()), 1);
    ASSERT_TRUE(g_portManager.EnsurePort(kPort));
    ASSERT_TRUE(Player(kPort));
    BOOL result = -5;
    std::thread snap([&] { result = QL_PLAY_CatchPic(kPort, rec.dir.File("x.bmp").c_str()); });
    QL_PLAY_Stop(kPort);
    snap.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(QL_PLAY_GetLastError(kPort), DWORD(QL_ERR_ORDER));
    EXPECT_FALSE(Exists(rec.dir.File("x.bmp")));
    QL_PLAY_CloseFile(kPort);
}

// Stress: snapshots are taken while the picture size changes (at frame 10,
// from 176 x 144 to 352 x 288); each one is a whole picture of one of the
// two sizes.
TEST(CatchPicStress, WhileThePictureSizeChanges) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
        SampleRecordingParams p = SmallParams(10, false);
        p.gop = 5;
        if (i % 2) {
            p.width = 352;
            p.height = 288;
        }
        const SampleRecording part = SampleRecording::MakeFd(p);
        bytes.insert(bytes.end(), part.bytes.begin(), part.bytes.end());
    }
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    TempDir dir;
    const std::string path = WriteFile(dir, "sizes.fd", bytes);
    constexpr int kPort = 65;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, path.c_str()), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    int saved = 0;
    for (int i = 0; i < 5000 && QL_PLAY_GetPlayedFrames(kPort) < 14; ++i) {
        const std::string name = dir.File(i % 2 ? "s.jpg" : "s.bmp");
        if (QL_PLAY_CatchPic(kPort, name.c_str()) != 1)
            continue;
        ++saved;
        const RgbImage img = i % 2 ? ReadJpeg(name) : ReadBmp(name);
        ASSERT_TRUE(img.ok);
        const bool small = img.width == 176 && img.height == 144;
        const bool large = img.width == 352 && img.height == 288;
        EXPECT_TRUE(small || large) << img.width << "x" << img.height;
    }
    EXPECT_GT(saved, 0);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
}

// A display callback that calls a port-locked export while a snapshot on
// another thread holds the port lock: the snapshot never waits for the
// presentation under that lock, so neither waits for the other.
TEST(CatchPicConcurrency, ADisplayCallbackCallingAPortLockedExport) {
    const RecordingOnDisk rec(SmallParams(40, false));
    constexpr int kPort = 66;
    struct Hook {
        std::atomic<int> shown{0};
        static void QL_CALL On(LONG nPort, BYTE*, LONG, LONG, LONG, LONG, LONG, void* user) {
            auto* h = static_cast<Hook*>(user);
            // Long enough for the snapshot to take the port lock meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            BYTE byte = 0;
            QL_PLAY_InputData(nPort, &byte, 1);  // refused for a file, after the lock
            ++h->shown;
        }
    } hook;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, rec.path.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &Hook::On, &hook), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    int saved = 0;
    MustFinish("snapshots beside a display callback that takes the port lock", [&] {
        for (int i = 0; i < 20; ++i)
            saved += QL_PLAY_CatchPic(kPort, rec.dir.File("s.bmp").c_str());
    });
    EXPECT_GT(saved, 0);
    EXPECT_GT(hook.shown.load(), 0);
    MustFinish("the stop", [&] { EXPECT_EQ(QL_PLAY_Stop(kPort), 1); });
    LetPortGo(kPort);
}
