// Positioning: frame seeks through an imported key-frame index land on the
// frame and show it as a still; failed seeks are given up; a stop during a
// seek restarts nothing; the ratio and time arithmetic refuses what it
// cannot compute; snapshots taken meanwhile see whole stills.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include "fd_fc.h"
#include "file_index_parser.h"
#include "format_type.h"
#include "mm_timer.h"
#include "player_fixture.h"
#include "snapshot_files.h"
#include "support/f2_writer.h"
#include "support/sample_containers.h"

using namespace player_test;

namespace {
// Knows where each video frame of a recording ends; refuses the targets it
// is told to.
class FrameEndsParser : public FileIndexParser {
public:
    FrameEndsParser(std::vector<int64_t> ends, std::set<uint32_t> refused)
        : m_ends(std::move(ends)), m_refused(std::move(refused)) {}
    bool CreateIndex(const char*, uint32_t, KeyFrameIndex*, uint32_t*, PackedTime*, PackedTime*,
                     std::atomic<int64_t>*) override {
        return false;
    }
    int64_t SeekFramePos(const File64&, uint32_t, int64_t, uint32_t nToFrame, const WalkStop&) override {
        if (m_refused.count(nToFrame) || nToFrame >= m_ends.size())
            return -1;
        return m_ends[nToFrame];
    }
    void GetFileInfo(const File64&, uint32_t*, PackedTime*, PackedTime*) override {}

private:
    std::vector<int64_t> m_ends;
    std::set<uint32_t> m_refused;
};

// The recording on a port whose key-frame index was imported before the
// open, as a host does with an index it kept.
void OpenIndexed(int nPort, const SampleRecording& rec, const std::string& path, std::set<uint32_t> refused = {}) {
    ASSERT_TRUE(g_portManager.EnsurePort(nPort));
    auto source = g_portManager.port[nPort].source.Get();
    const SampleRecordingParams& p = rec.params;
    std::vector<int64_t> ends;
    KeyFrameIndex index;
    for (const WrittenFrame& f : rec.frames) {
        if (f.kind != WrittenFrame::kIFrame && f.kind != WrittenFrame::kPFrame)
            continue;
        const uint32_t n = uint32_t(ends.size());
        if (f.kind == WrittenFrame::kIFrame) {
            KeyFrameEntry e;
            e.nFilePos = f.offset;
            e.nFrameSize = uint32_t(f.headerSize + f.payloadSize);
            e.nFrameNum = n;
            e.nFrameRate = uint32_t(p.fps);
            e.nTime = PackTime(p.year, p.month, p.day, p.hour, p.minute, p.second + int(n) / p.fps);
            index.push_back(e);
        }
        ends.push_back(int64_t(f.End()));
    }
    const int seconds = p.frames / p.fps;
    KeyFrameEntry end;  // the end entry of FD indexes
    end.nFilePos = rec.bytes.size();
    end.nFrameNum = uint32_t(p.frames);
    end.nTime = PackTime(p.year, p.month, p.day, p.hour, p.minute, p.second + seconds);
    index.push_back(end);
    KeyFrameIndexHeader head{PackTime(p.year, p.month, p.day, p.hour, p.minute, p.second), end.nTime,
                             uint32_t(p.frames), 0, FORMAT_FD};
    source->ReplaceParserForTest(FORMAT_FD, std::make_unique<FrameEndsParser>(ends, std::move(refused)));
    ASSERT_EQ(source->ImportIndex(head, index), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(nPort, path.c_str()), 1);
}

// What the display callback gets with a picture, and the played time and
// frames the port reports meanwhile.
struct Stamp {
    DWORD stamp = 0;
    DWORD playedTime = 0;
    DWORD playedFrames = 0;
};

// The pictures the display callback sees, with the player's state then.
struct Shown {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int> states;
    std::vector<Stamp> stamps;
    std::function<void()> onStill;  // called on the still of a frame seek
    int port = 0;

    static void QL_CALL OnDisplay(LONG nPort, BYTE* pBuf, LONG, LONG w, LONG h, LONG nStamp, LONG, void* user) {
        auto* s = static_cast<Shown*>(user);
        const int state = Player(nPort)->GetState();
        const Stamp stamp{DWORD(nStamp), QL_PLAY_GetPlayedTimeEx(nPort), QL_PLAY_GetPlayedFrames(nPort)};
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->pictures.emplace_back(pBuf, pBuf + size_t(w) * h * 3 / 2);
            s->states.push_back(state);
            s->stamps.push_back(stamp);
        }
        if (state == KQPlay::kSeeking && s->onStill)
            s->onStill();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures.size();
    }
    std::vector<uint8_t> Last() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures.back();
    }
    int StillCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(states.begin(), states.end(), int(KQPlay::kSeeking)));
    }
};

// The source picture a decoded one is closest to.
int ClosestSource(const SampleRecording& rec, const std::vector<uint8_t>& pic) {
    int best = -1;
    double bestPsnr = 0;
    for (size_t i = 0; i < rec.video.pictures.size(); ++i) {
        const auto& src = rec.video.pictures[i].data;
        if (src.size() != pic.size())
            continue;
        double psnr = MediaFactory::Psnr(src.data(), pic.data(), pic.size());
        if (psnr > bestPsnr) {
            bestPsnr = psnr;
            best = int(i);
        }
    }
    return bestPsnr > 30 ? best : -1;
}

// Starts an opened port paused, its first picture shown to shown.
void StartPausedAtFirstPicture(int nPort, Shown& shown) {
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(nPort, &Shown::OnDisplay, &shown), 1);
    ASSERT_EQ(QL_PLAY_Pause(nPort, 1), 1);
    ASSERT_EQ(QL_PLAY_Play(nPort, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 1; }));
}

// Starts an opened port playing, a few of its pictures shown to shown.
void StartPlaying(int nPort, Shown& shown) {
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(nPort, &Shown::OnDisplay, &shown), 1);
    ASSERT_EQ(QL_PLAY_Play(nPort, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 3; }));
}

SampleRecordingParams SeekParams() {
    SampleRecordingParams p = SmallParams(75, false);  // three seconds, key frames at 0, 25 and 50
    return p;
}
}  // namespace

TEST(PlayerSeek, FrameSeeksLandOnTheFrameAndShowItOnce) {
    const RecordingOnDisk disk(SeekParams());
    const SampleRecording& rec = disk.rec;
    constexpr int kPort = 30;
    OpenIndexed(kPort, rec, disk.path);
    Shown shown;
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &Shown::OnDisplay, &shown), 1);
    EXPECT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, 3), 0);  // never played
    ASSERT_EQ(QL_PLAY_Pause(kPort, 1), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    // Nothing shown yet, or the first picture already.
    const DWORD first = QL_PLAY_GetCurrentFrameNum(kPort);
    EXPECT_TRUE(first == DWORD(-1) || first == 0) << first;
    EXPECT_EQ(QL_PLAY_GetPlayPos(kPort), 0.0f);                  // not 4294967295 / 75
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 1; }));  // the first picture comes at once

    // By frame number, by time and by ratio; each lands exactly, also away
    // from its key frame, and is shown once while paused.
    // The played time goes by the index: the seconds of the frame after the
    // one shown, between its key frames (the end entry's time from frame 75).
    struct Row {
        const char* name;
        std::function<BOOL()> seek;
        int frame;
        DWORD seconds;
    } rows[] = {
        {"frame 33", [] { return QL_PLAY_SetCurrentFrameNum(kPort, 33); }, 33, 1},
        {"time 1480 ms", [] { return QL_PLAY_SetPlayedTimeEx(kPort, 1480); }, 25 + 480 / 40, 1},
        {"ratio 0.5", [] { return QL_PLAY_SetPlayPos(kPort, 0.5f); }, 37, 1},
        {"ratio 1.0", [] { return QL_PLAY_SetPlayPos(kPort, 1.0f); }, 74, 3},
        {"time at the end", [] { return QL_PLAY_SetPlayedTimeEx(kPort, 3000); }, 74, 3},
        {"frame 24", [] { return QL_PLAY_SetCurrentFrameNum(kPort, 24); }, 24, 1},
        {"frame 0", [] { return QL_PLAY_SetCurrentFrameNum(kPort, 0); }, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int stills = shown.StillCount();
        ASSERT_EQ(r.seek(), 1);
        ASSERT_TRUE(WaitUntil([&] { return shown.StillCount() == stills + 1; }));
        EXPECT_EQ(ClosestSource(rec, shown.Last()), r.frame);
        ASSERT_TRUE(WaitUntil([&] { return Player(kPort)->GetState() == KQPlay::kPlaying; }));
        EXPECT_EQ(QL_PLAY_GetCurrentFrameNum(kPort), DWORD(r.frame));
        EXPECT_FLOAT_EQ(QL_PLAY_GetPlayPos(kPort), float(r.frame) / 75.0f);
        EXPECT_EQ(QL_PLAY_GetPlayedTime(kPort), r.seconds);
        EXPECT_EQ(QL_PLAY_GetPlayedTimeEx(kPort), r.seconds * 1000);
    }
    // Refused: beyond the file, -1 taken as unsigned, a time beyond the file.
    EXPECT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, 75), 0);
    EXPECT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, DWORD(-1)), 0);
    EXPECT_EQ(QL_PLAY_SetPlayedTimeEx(kPort, 3001), 0);
    EXPECT_EQ(QL_PLAY_SetPlayPos(kPort, 1.5f), 0);

    // Playing on from the still shows the frames after it.
    const size_t before = shown.Count();
    ASSERT_EQ(QL_PLAY_Pause(kPort, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() > before; }));
    {
        std::lock_guard<std::mutex> lock(shown.mutex);
        EXPECT_EQ(ClosestSource(rec, shown.pictures[before]), 1);
    }
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    LetPortGo(kPort);
}

namespace {
// The played time of SeekParams' recording by its index: the whole seconds
// of the frame after the one shown, key frames a second apart.
DWORD IndexedTimeMs(int frame) { return DWORD((frame + 1) / 25) * 1000; }
}  // namespace

// Every picture, the still of each seek among them, reaches the display
// callback stamped with the played time of its own frame, and the played
// time and frames the port reports meanwhile agree: a host that moves its
// time bar from the callback follows a seek with its still.
TEST(PlayerSeek, EveryPictureComesWithItsOwnTimeAcrossSeeks) {
    const RecordingOnDisk disk(SeekParams());
    const SampleRecording& rec = disk.rec;
    constexpr int kPort = 39;
    OpenIndexed(kPort, rec, disk.path);
    Shown shown;
    StartPlaying(kPort, shown);
    // Each seek lands in another second than the picture shown before it.
    struct Row {
        const char* name;
        bool paused;
        std::function<BOOL()> seek;
        int frame;
    } rows[] = {
        {"frame 60, playing", false, [] { return QL_PLAY_SetCurrentFrameNum(kPort, 60); }, 60},
        {"time 480 ms, playing", false, [] { return QL_PLAY_SetPlayedTimeEx(kPort, 480); }, 12},
        {"ratio 0.5, playing", false, [] { return QL_PLAY_SetPlayPos(kPort, 0.5f); }, 37},
        {"frame 70, paused", true, [] { return QL_PLAY_SetCurrentFrameNum(kPort, 70); }, 70},
        {"time 1480 ms, paused", true, [] { return QL_PLAY_SetPlayedTimeEx(kPort, 1480); }, 37},
        {"ratio 0.2, paused", true, [] { return QL_PLAY_SetPlayPos(kPort, 0.2f); }, 15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(QL_PLAY_Pause(kPort, r.paused), 1);
        const int stills = shown.StillCount();
        ASSERT_EQ(r.seek(), 1);
        ASSERT_TRUE(WaitUntil([&] { return shown.StillCount() == stills + 1; }));
        size_t still = 0;
        std::vector<uint8_t> picture;
        Stamp stamp;
        {
            std::lock_guard<std::mutex> lock(shown.mutex);
            still = size_t(std::find(shown.states.rbegin(), shown.states.rend(), int(KQPlay::kSeeking)).base() -
                           shown.states.begin()) -
                    1;
            picture = shown.pictures[still];
            stamp = shown.stamps[still];
        }
        EXPECT_EQ(ClosestSource(rec, picture), r.frame);
        EXPECT_EQ(stamp.stamp, IndexedTimeMs(r.frame));
        EXPECT_EQ(stamp.playedTime, stamp.stamp);
        if (r.paused) {
            ASSERT_TRUE(WaitUntil([&] { return Player(kPort)->GetState() == KQPlay::kPlaying; }));
            EXPECT_EQ(QL_PLAY_GetPlayedTimeEx(kPort), IndexedTimeMs(r.frame));
        } else {
            // A few pictures played on from the still.
            ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= still + 4; }));
        }
    }
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    LetPortGo(kPort);
    std::lock_guard<std::mutex> lock(shown.mutex);
    for (size_t i = 0; i < shown.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const int frame = ClosestSource(rec, shown.pictures[i]);
        ASSERT_GE(frame, 0);
        EXPECT_EQ(shown.stamps[i].stamp, IndexedTimeMs(frame)) << frame;
        EXPECT_EQ(shown.stamps[i].playedTime, shown.stamps[i].stamp);
        EXPECT_EQ(shown.stamps[i].playedFrames, DWORD(i + 1));  // the stills count as shown
    }
}

// Without an index a seek by ratio or time goes to a key frame by the
// bytes, and no still is shown: the pictures from there on, while playing,
// each come with the time of their own frame (its second and 40 ms a frame
// after it) however far the play thread ran ahead before the seek.
TEST(PlayerSeek, WithoutIndexThePicturesAfterASeekComeWithTheirOwnTime) {
    const RecordingOnDisk disk(SeekParams());
    const SampleRecording& rec = disk.rec;
    constexpr int kPort = 39;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, disk.path.c_str()), 1);
    Shown shown;
    StartPlaying(kPort, shown);
    std::function<BOOL()> seeks[] = {[] { return QL_PLAY_SetPlayPos(kPort, 0.6f); },
                                     [] { return QL_PLAY_SetPlayedTimeEx(kPort, 500); }};
    for (const auto& seek : seeks) {
        const size_t before = shown.Count();
        ASSERT_EQ(seek(), 1);
        ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= before + 6; }));
    }
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    LetPortGo(kPort);
    std::lock_guard<std::mutex> lock(shown.mutex);
    std::set<int> seconds;
    for (size_t i = 0; i < shown.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const int frame = ClosestSource(rec, shown.pictures[i]);
        ASSERT_GE(frame, 0);
        seconds.insert(frame / 25);
        EXPECT_EQ(shown.stamps[i].stamp, DWORD(frame) * 40) << frame;
        EXPECT_EQ(shown.stamps[i].playedTime, shown.stamps[i].stamp);
        EXPECT_EQ(shown.stamps[i].playedFrames, DWORD(i + 1));
    }
    EXPECT_EQ(seconds.size(), 3u);  // both seeks went to another key frame
}

TEST(PlayerSeek, AFrameSeekThatCannotFindItsFrameIsGivenUp) {
    const RecordingOnDisk disk(SeekParams());
    const SampleRecording& rec = disk.rec;
    constexpr int kPort = 31;
    OpenIndexed(kPort, rec, disk.path, {40});
    Shown shown;
    PortLog log;
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &Shown::OnDisplay, &shown), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(kPort, &PortLog::OnFileEnd, &log), 1);
    ASSERT_EQ(QL_PLAY_Pause(kPort, 1), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 1; }));
    // The end of frame 40 is not found: no still and no read limit. Playing
    // goes on from the key frame before it with the pictures shown, rather
    // than decoding the rest of the file with the output off.
    ASSERT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, 40), 1);
    const DWORD full = KQPlay::kDisplayBufNum - 2;
    ASSERT_TRUE(WaitUntil([&] { return QL_PLAY_GetBufferValue(kPort, QL_BUF_VIDEO_RENDER) == full; }));
    auto player = Player(kPort);
    EXPECT_EQ(player->GetState(), KQPlay::kPlaying);
    EXPECT_TRUE(player->Engine()->IsOutputEnabled());
    EXPECT_EQ(shown.StillCount(), 0);
    const size_t before = shown.Count();
    ASSERT_EQ(QL_PLAY_Pause(kPort, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 1; }));
    ASSERT_EQ(shown.Count(), before + 50);
    {
        std::lock_guard<std::mutex> lock(shown.mutex);
        EXPECT_EQ(ClosestSource(rec, shown.pictures[before]), 25);
        EXPECT_EQ(ClosestSource(rec, shown.pictures.back()), 74);
    }
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    LetPortGo(kPort);
}

TEST(PlayerSeek, AStopWhileTheStillIsShownRestartsNothing) {
    const RecordingOnDisk disk(SeekParams());
    const SampleRecording& rec = disk.rec;
    constexpr int kPort = 32;
    OpenIndexed(kPort, rec, disk.path);
    Shown shown;
    auto player = Player(kPort);
    std::thread stopper;
    // The still reaches the host on the play thread; a host thread stops the
    // port meanwhile, and the seek's last steps come after the stop began.
    shown.onStill = [&] {
        stopper = std::thread([&] { EXPECT_EQ(player->Stop(), 1); });
        EXPECT_TRUE(WaitUntil([&] { return player->GetState() == KQPlay::kStopped; }));
    };
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &Shown::OnDisplay, &shown), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 1; }));
    ASSERT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, 60), 1);
    ASSERT_TRUE(WaitUntil([&] { return shown.StillCount() == 1 && !player->IsPlayThreadRunning(); }));
    stopper.join();
    EXPECT_EQ(player->GetState(), KQPlay::kStopped);
    EXPECT_TRUE(player->Engine()->Clock().IsHeld());
    EXPECT_FALSE(player->Engine()->Clock().GetVideoQueue().IsRunning());
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
}

TEST(PlayerSeek, BackOneAndOneByOneBackEachStepOneFrameBack) {
    const RecordingOnDisk disk(SeekParams());
    constexpr int kPort = 35;
    OpenIndexed(kPort, disk.rec, disk.path);
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(StartPausedAtFirstPicture(kPort, shown));
    ASSERT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, 30), 1);
    ASSERT_TRUE(WaitUntil([] { return QL_PLAY_GetCurrentFrameNum(kPort) == 30; }));
    struct Row {
        const char* name;
        BOOL (*back)(LONG);
    } rows[] = {{"BackOne", QL_PLAY_BackOne}, {"OneByOneBack", QL_PLAY_OneByOneBack}};
    DWORD expected = 30;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.back(kPort), 1);
        --expected;
        EXPECT_TRUE(WaitUntil([&] { return QL_PLAY_GetCurrentFrameNum(kPort) == expected; }))
            << QL_PLAY_GetCurrentFrameNum(kPort);
        EXPECT_TRUE(Player(kPort)->IsStepping());
    }
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    LetPortGo(kPort);
}

TEST(PlayerSeek, WithoutIndexRatiosAndTimesGoToThePlayThread) {
    const RecordingOnDisk disk(SmallParams(30, false));
    const std::string& file = disk.path;
    constexpr int kPort = 33;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    EXPECT_EQ(QL_PLAY_SetPlayedTimeEx(kPort, 0), 0);  // never played
    PortLog log;
    ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kPort, &PortLog::OnDecode, &log), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(kPort, &PortLog::OnFileEnd, &log), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 1; }));
    EXPECT_FLOAT_EQ(QL_PLAY_GetPlayPos(kPort), 1.0f);
    // NaN and negative ratios would leave the frame loop stopped for good.
    EXPECT_EQ(QL_PLAY_SetPlayPos(kPort, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(QL_PLAY_SetPlayPos(kPort, -0.25f), 0);
    EXPECT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, 1), 0);  // no index
    // The length comes from the file's head and tail: a time beyond it is
    // refused, and 0 plays it again.
    const DWORD fileTime = QL_PLAY_GetFileTime(kPort);
    EXPECT_GT(fileTime, 0u);
    EXPECT_EQ(QL_PLAY_SetPlayedTimeEx(kPort, fileTime * 1000 + 1), 0);
    ASSERT_EQ(QL_PLAY_SetPlayedTimeEx(kPort, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 2; }));
    EXPECT_EQ(log.PictureCount(), 60u);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
}

namespace {
// The FD walk, watched: when it begins, whether a stop ended it, and what it
// answered.
class WatchedWalk : public FdIndexParser {
public:
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                         const WalkStop& stop) override {
        began = true;
        const int64_t r = FdIndexParser::SeekFramePos(file, nFromFrame, nFromPos, nToFrame, [&] {
            if (!Stopped(stop))
                return false;
            stopped = true;
            return true;
        });
        result = r;
        ended = true;
        return r;
    }
    std::atomic<bool> began{false}, stopped{false}, ended{false};
    std::atomic<int64_t> result{0};
};

// Writes bytes at a position of a file, past its end when need be: the
// bytes between stay a hole. False when the file system cannot hold it.
bool WriteAt(const std::string& path, int64_t at, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}
}  // namespace

// A frame seek whose frame lies behind a terabyte without a start code (a
// hole in a recording): the walk holds the file, and a stop or a close that
// waited for it to run out would wait for as long as the disk takes. Each
// ends the walk at its next step.
TEST(PlayerSeek, AStopOrACloseEndsAFrameWalkOverAHugeGap) {
    const int64_t kGap = int64_t(1) << 40;
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    TempDir dir;
    const std::string path = dir.File("gap.fd");
    FdFcStreamWriter key, behind;
    key.IFrame(IFrameParams{}, FillerPayload(3000));
    behind.PFrame(FillerPayload(3000));
    if (!WriteAt(path, 0, key.Bytes()) || !WriteAt(path, kGap, behind.Bytes()))
        GTEST_SKIP() << "no sparse file of 1 TiB here";
    const uint32_t t0 = PackTime(2024, 5, 17, 12, 0, 0), t1 = PackTime(2024, 5, 17, 12, 0, 1);
    KeyFrameIndex index(2);
    index[0] = {0, uint32_t(key.Bytes().size()), 0, 25, t0};
    index[1] = {uint64_t(kGap) + behind.Bytes().size(), 0, 2, 0, t1};  // the end entry
    struct Case {
        const char* name;
        LONG port;
        bool closeFirst;
    } cases[] = {{"Stop", 36, false}, {"CloseFile", 37, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_portManager.EnsurePort(c.port));
        auto source = g_portManager.port[c.port].source.Get();
        auto owned = std::make_unique<WatchedWalk>();
        WatchedWalk* walk = owned.get();
        source->ReplaceParserForTest(FORMAT_FD, std::move(owned));
        ASSERT_EQ(source->ImportIndex({t0, t1, 2, 0, FORMAT_FD}, index), 1);
        ASSERT_EQ(QL_PLAY_OpenFile(c.port, path.c_str()), 1);
        ASSERT_EQ(QL_PLAY_Play(c.port, nullptr), 1);
        ASSERT_EQ(QL_PLAY_SetCurrentFrameNum(c.port, 1), 1);
        ASSERT_TRUE(WaitUntil([&] { return walk->began.load(); }));
        if (c.closeFirst) {
            MustFinish("CloseFile during a frame walk", [&] { EXPECT_EQ(QL_PLAY_CloseFile(c.port), 1); });
            EXPECT_TRUE(WaitUntil([&] { return walk->ended.load(); }));
        }
        MustFinish("Stop during a frame walk", [&] { EXPECT_EQ(QL_PLAY_Stop(c.port), 1); });
        EXPECT_TRUE(walk->ended.load());
        EXPECT_TRUE(walk->stopped.load());
        EXPECT_EQ(walk->result.load(), -1);
        QL_PLAY_CloseFile(c.port);
    }
}

namespace {
// Where the port's source stands at each pass of the play thread, before the
// pass reads: the source-buffer callback runs between the pass's requests
// and its read.
struct ReadPositions {
    std::mutex mutex;
    std::vector<int64_t> seen;
    static void QL_CALL OnPass(LONG nPort, DWORD, void* user, void*) {
        auto* r = static_cast<ReadPositions*>(user);
        if (auto source = g_portManager.port[nPort].source.Get()) {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->seen.push_back(source->GetReadPos());
        }
        QL_PLAY_ResetSourceBufFlag(nPort);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    int64_t Last() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.empty() ? -1 : seen.back();
    }
    // The first position from the n-th pass on that is not `other`, or -1.
    int64_t FirstOtherThan(int64_t other, size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = n; i < seen.size(); ++i)
            if (seen[i] != other)
                return seen[i];
        return -1;
    }
};
}  // namespace

// F2 files are placed by time at the record the index gives. Beyond 4 GiB
// the record's position takes more than the 32 bits of the exported record.
TEST(PlayerSeek, AnF2TimeSeekBeyond4GiBLandsOnItsRecord) {
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr LONG kPort = 38;
    constexpr uint32_t kUnix = 1715949000;  // 2024-05-17 12:30:00 UTC
    const int64_t far = (int64_t(1) << 32) + 2 * int64_t(F2Writer::kVideoRecord);
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    TempDir dir;
    const std::string path = dir.File("big.f2");
    F2Writer head, tail;
    for (uint32_t s = 0; s < 5; ++s) {
        head.VideoRecord(FillerPayload(1024, s), kUnix + s);
        tail.VideoRecord(FillerPayload(1024, s), kUnix + 10 + s);
    }
    if (!WriteAt(path, 0, head.Bytes()) || !WriteAt(path, far, tail.Bytes()))
        GTEST_SKIP() << "no sparse file of 4 GiB here";
    const int64_t size = far + int64_t(tail.Bytes().size());
    // The records at 12:30:00 to :04 and from 4 GiB on at :10 to :14.
    KeyFrameIndex index;
    for (int s = 0; s < 10; ++s) {
        KeyFrameEntry e;
        e.nFilePos = s < 5 ? head.Units()[size_t(s)].offset : uint64_t(far) + tail.Units()[size_t(s - 5)].offset;
        e.nFrameSize = 1024;
        e.nTime = PackTime(2024, 5, 17, 12, 30, s < 5 ? s : s + 5);
        index.push_back(e);
    }
    ASSERT_TRUE(g_portManager.EnsurePort(kPort));
    ASSERT_EQ(g_portManager.port[kPort].source.Get()->ImportIndex(
                  {index.front().nTime, index.back().nTime, 0, 0, FORMAT_F2}, index),
              1);
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, path.c_str()), 1);
    ReadPositions positions;
    ASSERT_EQ(QL_PLAY_SetSourceBufCallBack(kPort, 0xFFFFFFFF, &ReadPositions::OnPass, &positions, nullptr), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    // At the end first, where the position then stays: the first other
    // position is where the seek went.
    ASSERT_EQ(QL_PLAY_SetPlayPos(kPort, 1.0f), 1);
    ASSERT_TRUE(WaitUntil([&] { return positions.Last() == size; }));
    const size_t atEnd = positions.Count();
    ASSERT_EQ(QL_PLAY_SetPlayedTimeEx(kPort, 11000), 1);
    ASSERT_TRUE(WaitUntil([&] { return positions.FirstOtherThan(size, atEnd) >= 0; }));
    EXPECT_EQ(positions.FirstOtherThan(size, atEnd), far + int64_t(F2Writer::kVideoRecord));
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
    QL_PLAY_SetSourceBufCallBack(kPort, 0, nullptr, nullptr, nullptr);
}

namespace {
struct IndexReady {
    std::atomic<int> calls{0};
    static void QL_CALL On(LONG, void* user) { ++static_cast<IndexReady*>(user)->calls; }
};
}  // namespace

// The recording's own index, built by the library from its bytes: the
// length, frame count and key frames the writer put there, and seeks by
// frame, time and ratio and steps back that show the very picture asked for.
TEST(PlayerSeek, ARecordingIndexedByTheLibrarySeeksToTheFrame) {
    setenv("TZ", "UTC", 1);
    tzset();
    SampleRecordingParams p = SeekParams();
    p.audio = true;
    p.motionGrids = true;
    const RecordingOnDisk disk(p);
    const SampleRecording& rec = disk.rec;
    struct Case {
        const char* name;
        LONG port;
        std::string path;
        DWORD formatType;
    } cases[] = {
        {"FD", 34, disk.path, 1},
        {"FC", 35, WriteFile(disk.dir, "rec.fc", WriteSampleContainer(SampleContainer::kFc, p)), 6},
    };
    std::vector<size_t> keyOffsets;
    for (const WrittenFrame& f : rec.frames)
        if (f.kind == WrittenFrame::kIFrame)
            keyOffsets.push_back(f.offset);
    ASSERT_EQ(keyOffsets.size(), 3u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG port = c.port;
        IndexReady ready;
        ASSERT_EQ(QL_PLAY_SetFileRefCallBack(port, &IndexReady::On, &ready), 1);
        ASSERT_EQ(QL_PLAY_OpenFile(port, c.path.c_str()), 1);
        ASSERT_TRUE(WaitUntil([&] { return ready.calls.load() == 1; }));
        EXPECT_EQ(QL_PLAY_GetFileTime(port), 3u);
        EXPECT_EQ(QL_PLAY_GetFileTotalFrames(port), 75u);
        for (DWORD k = 0; k < 3; ++k) {
            KeyFramePos pos{};
            ASSERT_EQ(QL_PLAY_GetKeyFramePos(port, 25 * k + 7, QL_BY_FRAMENUM, &pos), 1);
            EXPECT_EQ(pos.nFrameNum, 25 * k);
            EXPECT_EQ(pos.nFrameTime, 1000 * k);
            if (c.formatType == 1) {
                EXPECT_EQ(pos.nFilePos, keyOffsets[k]);
            }
        }
        DWORD size = 0;
        EXPECT_EQ(QL_PLAY_GetRefValue(port, nullptr, &size), 0);
        ASSERT_EQ(size, 20u + 4 * 20u);
        std::vector<BYTE> block(size);
        ASSERT_EQ(QL_PLAY_GetRefValue(port, block.data(), &size), 1);
        KeyFrameIndexHeader head{};
        std::memcpy(&head, block.data(), sizeof head);
        EXPECT_EQ(head.nBeginTime, SampleRecording::TimeAfter(p, 0));
        EXPECT_EQ(head.nEndTime, SampleRecording::TimeAfter(p, 3));
        EXPECT_EQ(head.nTotalFrames, 75u);
        EXPECT_EQ(head.nFormatType, c.formatType);

        Shown shown;
        ASSERT_EQ(QL_PLAY_SetDisplayCallBack(port, &Shown::OnDisplay, &shown), 1);
        ASSERT_EQ(QL_PLAY_Pause(port, 1), 1);
        ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);
        ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 1; }));
        auto landsOn = [&](const std::function<BOOL()>& seek, int frame, DWORD seconds) {
            const int stills = shown.StillCount();
            ASSERT_EQ(seek(), 1);
            ASSERT_TRUE(WaitUntil([&] { return shown.StillCount() == stills + 1; }));
            EXPECT_EQ(ClosestSource(rec, shown.Last()), frame);
            ASSERT_TRUE(WaitUntil([&] { return Player(port)->GetState() == KQPlay::kPlaying; }));
            EXPECT_EQ(QL_PLAY_GetCurrentFrameNum(port), DWORD(frame));
            EXPECT_EQ(QL_PLAY_GetPlayedTime(port), seconds);
            EXPECT_EQ(QL_PLAY_GetPlayedTimeEx(port), seconds * 1000);
        };
        landsOn([&] { return QL_PLAY_SetCurrentFrameNum(port, 33); }, 33, 1);
        landsOn([&] { return QL_PLAY_SetPlayedTimeEx(port, 1480); }, 37, 1);
        landsOn([&] { return QL_PLAY_SetPlayedTimeEx(port, 2000); }, 50, 2);
        landsOn([&] { return QL_PLAY_SetPlayPos(port, 0.2f); }, 15, 0);
        landsOn([&] { return QL_PLAY_SetCurrentFrameNum(port, 74); }, 74, 3);
        landsOn([&] { return QL_PLAY_SetCurrentFrameNum(port, 50); }, 50, 2);
        // One frame back, twice: across the key frame to the one before it.
        landsOn([&] { return QL_PLAY_OneByOneBack(port); }, 49, 2);
        landsOn([&] { return QL_PLAY_OneByOneBack(port); }, 48, 1);

        // The time and rate of the frame shown last.
        int32_t when[6] = {};
        int n = 0;
        ASSERT_EQ(QL_PLAY_QueryInfo(port, QL_QUERY_FRAME_TIME, reinterpret_cast<char*>(when), sizeof when, &n), 1);
        EXPECT_EQ(n, 24);
        const std::time_t t = SampleRecording::UnixTimeAfter(p, 1);
        std::tm tm{};
        localtime_r(&t, &tm);
        const int32_t expected[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        EXPECT_EQ(std::memcmp(when, expected, sizeof when), 0) << when[3] << ":" << when[4] << ":" << when[5];
        int32_t rate = 0;
        ASSERT_EQ(QL_PLAY_QueryInfo(port, QL_QUERY_FRAME_RATE, reinterpret_cast<char*>(&rate), 4, &n), 1);
        EXPECT_EQ(rate, 25);

        // Playing on from there: the next frames, and the played time and
        // frames follow.
        const size_t before = shown.Count();
        const DWORD played = QL_PLAY_GetPlayedFrames(port);
        ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);  // leaves step mode
        ASSERT_TRUE(WaitUntil([&] { return QL_PLAY_GetCurrentFrameNum(port) >= 60; }));
        {
            std::lock_guard<std::mutex> lock(shown.mutex);
            EXPECT_EQ(ClosestSource(rec, shown.pictures[before]), 49);
        }
        EXPECT_GE(QL_PLAY_GetPlayedTime(port), 2u);
        EXPECT_GT(QL_PLAY_GetPlayedFrames(port), played);
        EXPECT_EQ(QL_PLAY_Stop(port), 1);
        LetPortGo(port);
    }
}

// Snapshots from another thread while frame seeks replace the still of a
// 704 x 576 recording, which the still filter works on; the last one is the
// still the host was shown.
TEST(PlayerSeekStress, SnapshotsWhileFrameSeeksReplaceTheStill) {
    SampleRecordingParams p = SmallParams(50, false);
    p.width = 704;
    p.height = 576;
    const RecordingOnDisk disk(p);
    constexpr int kPort = 34;
    OpenIndexed(kPort, disk.rec, disk.path);
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(StartPausedAtFirstPicture(kPort, shown));

    std::atomic<bool> done{false};
    std::atomic<int> saved{0};
    const std::string shot = disk.dir.File("shot.bmp");
    std::thread snaps([&] {
        while (!done)
            saved += QL_PLAY_CatchPic(kPort, shot.c_str()) == 1;
    });
    for (int frame : {33, 10, 40, 27, 5}) {
        const int stills = shown.StillCount();
        ASSERT_EQ(QL_PLAY_SetCurrentFrameNum(kPort, DWORD(frame)), 1);
        ASSERT_TRUE(WaitUntil([&] { return shown.StillCount() == stills + 1; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return Player(kPort)->GetState() == KQPlay::kPlaying; }));
    done = true;
    snaps.join();
    EXPECT_GT(saved.load(), 0);

    ASSERT_EQ(QL_PLAY_CatchPic(kPort, shot.c_str()), 1);
    const snapshot_test::RgbImage img = snapshot_test::ReadBmp(shot);
    ASSERT_TRUE(img.ok);
    const std::vector<uint8_t> still = shown.Last();
    EXPECT_LE(snapshot_test::MaxDifference(img, snapshot_test::ReferenceRgb(still.data(), 704, 576), 704, 576), 2);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_EQ(QL_PLAY_CloseFile(kPort), 1);
    QL_PLAY_SetDisplayCallBack(kPort, nullptr, nullptr);
}
