// Positioning: frame seeks through an imported key-frame index land on the
// frame and show it as a still; failed seeks are given up; a stop during a
// seek restarts nothing; the ratio and time arithmetic refuses what it
// cannot compute.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "file_index_parser.h"
#include "format_type.h"
#include "mm_timer.h"
#include "player_fixture.h"

using namespace player_test;

namespace {
// Knows where each video frame of a recording ends; refuses the targets it
// is told to.
class FrameEndsParser : public FileIndexParser {
public:
    FrameEndsParser(std::vector<int64_t> ends, std::set<uint32_t> refused)
        : m_ends(std::move(ends)), m_refused(std::move(refused)) {}
    int CreateIndex(const char*, uint32_t, KeyFrameIndex*, uint32_t*, PackedTime*, PackedTime*,
                    std::atomic<int64_t>*) override {
        return 1;
    }
    int64_t SeekFramePos(const File64&, uint32_t, int64_t, uint32_t nToFrame) override {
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
    ASSERT_EQ(g_portManager.EnsurePort(nPort), 0);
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

// The pictures the display callback sees, with the player's state then.
struct Shown {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int> states;
    std::function<void()> onStill;  // called on the still of a frame seek
    int port = 0;

    static void QL_CALL OnDisplay(LONG nPort, BYTE* pBuf, LONG, LONG w, LONG h, LONG, LONG, void* user) {
        auto* s = static_cast<Shown*>(user);
        const int state = Player(nPort)->GetState();
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->pictures.emplace_back(pBuf, pBuf + size_t(w) * h * 3 / 2);
            s->states.push_back(state);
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
    EXPECT_EQ(QL_PLAY_GetCurrentFrameNum(kPort), DWORD(-1));
    EXPECT_EQ(QL_PLAY_GetPlayPos(kPort), 0.0f);  // not 4294967295 / 75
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
    // The file carries no times: only 0 is within it, and it plays again.
    EXPECT_EQ(QL_PLAY_GetFileTime(kPort), 0u);
    EXPECT_EQ(QL_PLAY_SetPlayedTimeEx(kPort, 1), 0);
    ASSERT_EQ(QL_PLAY_SetPlayedTimeEx(kPort, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 2; }));
    EXPECT_EQ(log.PictureCount(), 60u);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
}
