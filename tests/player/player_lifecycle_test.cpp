// The player's lifecycle through the exports: play and resume, stop with a
// blocked play thread, the raw record file, the end-of-file report and the
// speed table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mm_timer.h"
#include "player_fixture.h"
#include "qlplayer_host.h"

using namespace player_test;

namespace {
using Step = std::function<void(int port)>;
// Each step checks its own result, so a table row needs only the calls. The steps also expect
// success on a port that has a file open but has not played yet.
const Step kPlay = [](int p) { EXPECT_EQ(QL_PLAY_Play(p, nullptr), 1); };
const Step kPause = [](int p) { EXPECT_EQ(QL_PLAY_Pause(p, 1), 1); };
const Step kStep = [](int p) { EXPECT_EQ(QL_PLAY_OneByOne(p), 1); };
const Step kFast = [](int p) { EXPECT_EQ(QL_PLAY_Fast(p), 1); };
const Step kSlow = [](int p) { EXPECT_EQ(QL_PLAY_Slow(p), 1); };
}  // namespace

// Each row applies its steps, calls Play once more and compares the player's state. By the table a
// pause outlasts that Play, stepping replaces a pause, and a step before the first play still
// holds the clock, whereas a step made while playing is ended by Play.
TEST(PlayerLifecycle, PlayAndResumeTable) {
    const RecordingOnDisk disk(SmallParams(20, false));
    const std::string& file = disk.path;
    // Play resumes at normal speed and leaves step mode; what was asked for
    // before the first play applies from the start.
    struct Row {
        const char* name;
        std::vector<Step> before;
        // The clock is held in just those rows that end up paused or stepping; the two flags tell
        // which of them is the cause.
        bool held, paused, stepping;
        // The speed is an index around kSpeedNormal and the rate is what it makes of 25 frames a
        // second: one step down gives 12, one up 50, two up 100.
        int speed;
        DWORD rate;
    } rows[] = {
        {"fresh", {}, false, false, false, KQPlay::kSpeedNormal, 25},
        {"playing", {kPlay}, false, false, false, KQPlay::kSpeedNormal, 25},
        {"paused", {kPlay, kPause}, true, true, false, KQPlay::kSpeedNormal, 25},
        {"stepped", {kPlay, kStep}, false, false, false, KQPlay::kSpeedNormal, 25},
        {"paused, then stepped", {kPlay, kPause, kStep}, false, false, false, KQPlay::kSpeedNormal, 25},
        {"faster", {kPlay, kFast, kFast}, false, false, false, KQPlay::kSpeedNormal, 25},
        {"paused before the first play", {kPause}, true, true, false, KQPlay::kSpeedNormal, 25},
        {"stepped before the first play", {kStep}, true, false, true, KQPlay::kSpeedNormal, 25},
        {"faster twice before the first play", {kFast, kFast}, false, false, false, KQPlay::kSpeedNormal + 2, 100},
        {"slower before the first play", {kSlow}, false, false, false, KQPlay::kSpeedNormal - 1, 12},
        {"paused and faster before the first play", {kPause, kFast}, true, true, false, KQPlay::kSpeedNormal + 1, 50},
    };
    // Raised before use, so the eleven rows run on ports 21 to 31 and no row inherits speed, pause
    // or step settings from another.
    int port = 20;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ++port;
        ASSERT_EQ(QL_PLAY_OpenFile(port, file.c_str()), 1);
        for (const Step& s : r.before)
            s(port);
        EXPECT_EQ(QL_PLAY_Play(port, nullptr), 1);
        auto player = Player(port);
        ASSERT_TRUE(player);
        // Whatever came before, the port plays: its thread runs and reads.
        EXPECT_TRUE(player->IsPlayThreadRunning());
        EXPECT_EQ(player->GetState(), KQPlay::kPlaying);
        EXPECT_EQ(player->Engine()->Clock().IsHeld(), r.held);
        EXPECT_EQ(player->IsPaused(), r.paused);
        EXPECT_EQ(player->IsStepping(), r.stepping);
        EXPECT_EQ(player->GetSpeed(), r.speed);
        EXPECT_EQ(QL_PLAY_GetCurrentFrameRate(port), r.rate);
        // This holds for the paused rows too: a held clock stops the showing of pictures, not the
        // reading of the source.
        EXPECT_TRUE(WaitUntil([&] { return g_portManager.port[port].source.Get()->GetReadPos() > 0; }));
        EXPECT_EQ(QL_PLAY_Stop(port), 1);
        EXPECT_EQ(QL_PLAY_CloseFile(port), 1);
    }
}

// The port is paused before it plays, so pictures are decoded but not taken, and the play thread
// ends up blocked on a full queue. Stop has to wake it there, or it would wait for that thread for
// ever.
TEST(PlayerLifecycle, StopReleasesAPlayThreadWaitingForAFreePictureBlock) {
    const RecordingOnDisk disk(SmallParams(60, false));
    const std::string& file = disk.path;
    constexpr int kPort = 7;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_Pause(kPort, 1), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    // This shared pointer keeps the player alive after the port lets go of it, so its thread can
    // still be asked about after the stop.
    auto player = Player(kPort);
    // The held clock takes nothing: the queue fills until the writer waits
    // for a free block (two are always kept back).
    const DWORD full = KQPlay::kDisplayBufNum - 2;
    ASSERT_TRUE(WaitUntil([&] { return QL_PLAY_GetBufferValue(kPort, QL_BUF_VIDEO_RENDER) == full; }));
    // Shows that a timer was running, which gives the count of zero after the stop its meaning.
    EXPECT_GE(MmTimerLiveCountForTest(), 1u);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    EXPECT_FALSE(player->IsPlayThreadRunning());
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    EXPECT_FALSE(g_portManager.port[kPort].player);
}

namespace {
// Holds -1 until the callback has tried to stop, then the result of that stop. It is atomic
// because the callback writes it on another thread than the one that waits for it.
std::atomic<int> g_stopFromClock{-1};
void QL_CALL StopFromDisplay(LONG nPort, BYTE*, LONG, LONG, LONG, LONG, LONG, void*) {
    // Only the first picture tries the stop; later ones find a result of 0 or 1 and leave it
    // alone.
    if (g_stopFromClock < 0)
        g_stopFromClock = QL_PLAY_Stop(nPort);
}
}  // namespace

TEST(PlayerLifecycle, AStopFromInsideThePortsCallbacksRefuses) {
    // Pictures after the first are presented by the clock's timer thread,
    // which a stop would have to wait for from inside its own callback.
    const RecordingOnDisk disk(SmallParams(60, false));
    constexpr int kPort = 18;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, disk.path.c_str()), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    // The callback is set only after a first picture has been played, so that it is the timer
    // thread that runs it and not the play thread.
    ASSERT_TRUE(WaitUntil([] { return QL_PLAY_GetPlayedFrames(kPort) >= 1; }));
    ASSERT_EQ(QL_PLAY_SetDisplayCallBack(kPort, &StopFromDisplay, nullptr), 1);
    ASSERT_TRUE(WaitUntil([] { return g_stopFromClock.load() >= 0; }));
    // The refusal must leave the port as it was: the play thread still runs, and the same call
    // from the test's own thread then succeeds.
    EXPECT_EQ(g_stopFromClock.load(), 0);
    EXPECT_TRUE(Player(kPort)->IsPlayThreadRunning());
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
    LetPortGo(kPort);
}

TEST(PlayerLifecycle, APlayerLetGoWhilePlayingStopsFirst) {
    const RecordingOnDisk disk(SmallParams(60, false));
    const std::string& file = disk.path;
    ASSERT_EQ(QL_PLAY_OpenFile(8, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_Play(8, nullptr), 1);
    ASSERT_TRUE(WaitUntil([] { return QL_PLAY_GetPlayedFrames(8) > 2; }));
    // No pointer from Player(8) may be kept in this test: a second owner would put off the
    // destructor, and the timer count below would be read while the port still plays.
    g_portManager.port[8].player.Reset();  // no Stop: the destructor ends the threads
    EXPECT_EQ(MmTimerLiveCountForTest(), 0u);
    EXPECT_EQ(QL_PLAY_CloseFile(8), 1);
}

// The bytes are filler and not a recording, so the copy has to come from what is read and not from
// what is decoded.
TEST(PlayerRecordFile, AFileIsCopiedAsRead) {
    TempDir dir;
    const std::vector<uint8_t> bytes = FillerPayload(300000, 5);
    const std::string file = WriteFile(dir, "rec.bin", bytes);
    const std::string copy = dir.File("sub\\copy.bin");  // folders on the way are made
    ASSERT_EQ(QL_PLAY_OpenFile(9, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_StartDataRecord(9, copy.c_str(), QL_RECORD_RAW), 1);
    ASSERT_EQ(QL_PLAY_Play(9, nullptr), 1);
    // The copy was named with a backslash, and the same file is looked up here with a forward
    // slash.
    const std::string native = dir.File("sub/copy.bin");
    // The copy grows as the play thread reads, so the test waits for its size first and compares
    // the contents only after the record and the port have stopped.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(native).size() == bytes.size(); }));
    EXPECT_EQ(QL_PLAY_StopDataRecord(9), 1);
    EXPECT_EQ(QL_PLAY_Stop(9), 1);
    EXPECT_EQ(ReadFile(native), bytes);
    // A file that cannot be made.
    EXPECT_EQ(QL_PLAY_StartDataRecord(9, "/proc/no/such/place", QL_RECORD_RAW), 0);
}

// The same two blocks go to port 100 and port 12. Port 100 puts 8 bytes before each piece, so its
// copy has 300 + 70000 + 3 * 8 = 70324 bytes; the copy of port 12 has 70300.
TEST(PlayerRecordFile, StreamBlocksAreCopiedWithThePort100Header) {
    TempDir dir;
    struct Row {
        int port;
        bool header;
    } rows[] = {{100, true}, {12, false}};
    const std::vector<uint8_t> a = FillerPayload(300, 1), b = FillerPayload(70000, 2);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.port);
        const std::string copy = dir.File("copy" + std::to_string(r.port));
        ASSERT_EQ(QL_PLAY_OpenStream(r.port, nullptr, 0, 200000), 1);
        ASSERT_EQ(QL_PLAY_StartDataRecord(r.port, copy.c_str(), QL_RECORD_RAW), 1);
        ASSERT_EQ(QL_PLAY_Play(r.port, nullptr), 1);
        ASSERT_EQ(QL_PLAY_InputData(r.port, const_cast<BYTE*>(a.data()), DWORD(a.size())), 1);
        ASSERT_EQ(QL_PLAY_InputData(r.port, const_cast<BYTE*>(b.data()), DWORD(b.size())), 1);
        std::vector<uint8_t> expected;
        auto append = [&](const uint8_t* p, size_t n) {
            if (r.header) {
                // The last two bytes are the length, low byte first: 300 is 0x012C and gives 2C
                // 01, and the rest of the big block, 4465 or 0x1171, gives 71 11.
                const uint8_t head[8] = {0x00, 0x00, 0x01, 0xF0, 0x1E, 0x02, uint8_t(n), uint8_t(n >> 8)};
                expected.insert(expected.end(), head, head + 8);
            }
            expected.insert(expected.end(), p, p + n);
        };
        append(a.data(), a.size());
        // The header's length field ends at 65535, so the block of 70000 is expected as pieces of
        // 65535 and 4465 bytes, each with a header of its own.
        if (r.header) {
            // Blocks beyond a 16-bit length go in as several frames.
            append(b.data(), 65535);
            append(b.data() + 65535, b.size() - 65535);
        } else {
            append(b.data(), b.size());
        }
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(copy).size() == expected.size(); }));
        EXPECT_EQ(ReadFile(copy), expected);
        EXPECT_EQ(QL_PLAY_Stop(r.port), 1);
        EXPECT_EQ(QL_PLAY_CloseStream(r.port), 1);
    }
}

TEST(PlayerRecordFile, AStreamResetBeforeTheFirstPlayKeepsTheBytesPushedAfterIt) {
    // The reset is done at the start, not by the play thread's first pass,
    // which could come after the host's first bytes.
    TempDir dir;
    const std::string copy = dir.File("copy");
    const std::vector<uint8_t> a = FillerPayload(1000, 3);
    // Whether a late reset would hit the pushed bytes depends on thread timing, so one round could
    // pass by luck.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(QL_PLAY_OpenStream(19, nullptr, 0, 100000), 1);
        ASSERT_EQ(QL_PLAY_ResetSourceBuffer(19), 1);
        ASSERT_EQ(QL_PLAY_StartDataRecord(19, copy.c_str(), QL_RECORD_RAW), 1);
        ASSERT_EQ(QL_PLAY_Play(19, nullptr), 1);
        ASSERT_EQ(QL_PLAY_InputData(19, const_cast<BYTE*>(a.data()), DWORD(a.size())), 1);
        // If the reset took effect only after the push, the bytes would be dropped unread and the
        // copy would never reach 1000 bytes.
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(copy).size() == a.size(); }));
        EXPECT_EQ(QL_PLAY_Stop(19), 1);
        EXPECT_EQ(QL_PLAY_CloseStream(19), 1);
    }
}

TEST(PlayerRecordFile, AResetWhilePlayingKeepsTheBytesPushedRightAfterIt) {
    // The ring is emptied by the call itself: what the host pushes straight
    // after it is read and decoded, with nothing of before the reset.
    const RecordingOnDisk disk(SmallParams(10, false));
    const std::vector<uint8_t>& bytes = disk.rec.bytes;
    const std::string copy = disk.dir.File("copy");
    constexpr int kPort = 23;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        PortLog log;
        ASSERT_EQ(QL_PLAY_OpenStream(kPort, nullptr, 0, 1000000), 1);
        ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kPort, &PortLog::OnDecode, &log), 1);
        ASSERT_EQ(QL_PLAY_StartDataRecord(kPort, copy.c_str(), QL_RECORD_RAW), 1);
        ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
        BYTE* data = const_cast<BYTE*>(bytes.data());
        ASSERT_EQ(QL_PLAY_InputData(kPort, data, DWORD(bytes.size())), 1);
        // All ten pictures must be out before the reset, so that it finds the first copy already
        // read and recorded. An earlier reset could drop part of it, and the file would then not
        // hold the recording twice.
        ASSERT_TRUE(WaitUntil([&] { return log.PictureCount() == 10; }));
        ASSERT_EQ(QL_PLAY_ResetSourceBuffer(kPort), 1);
        ASSERT_EQ(QL_PLAY_InputData(kPort, data, DWORD(bytes.size())), 1);
        // The reset empties the ring but not the record file, so the file is expected to hold both
        // pushes one after the other.
        std::vector<uint8_t> twice = bytes;
        twice.insert(twice.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(copy).size() == twice.size(); }));
        EXPECT_EQ(ReadFile(copy), twice);
        // The second copy's pictures all come through the flushed parser.
        EXPECT_TRUE(WaitUntil([&] { return log.PictureCount() == 20; })) << log.PictureCount();
        EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
        EXPECT_EQ(QL_PLAY_CloseStream(kPort), 1);
    }
}

// The test goes through the states in order: paused at the end of the data, resumed, after a seek,
// and then a stream. Each time it lets the play thread make 20 more passes, so that a missing or
// repeated report is judged by work done and not by elapsed time.
TEST(PlayerFileEnd, ReportedOnceNotWhilePausedAgainAfterASeekNeverForAStream) {
    const RecordingOnDisk disk(SmallParams(10, false));
    const SampleRecording& rec = disk.rec;
    const std::string& file = disk.path;
    constexpr int kPort = 14;
    HWND w = QLW_CreateWindow(16, 16, 0, 0);
    PortLog log;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndMsg(kPort, w, 0x600), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(kPort, &PortLog::OnFileEnd, &log), 1);
    // Pictures straight to the decode callback: no queue to wait for.
    ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kPort, &PortLog::OnDecode, &log), 1);
    PassCounter passes(kPort);
    // Counting also empties the window's queue, so a later call sees only the messages posted
    // since: 1 after the first end and again 1, not 2, after the seek.
    auto messages = [&] {
        int n = 0;
        while (QLW_TakeMessage(w, nullptr, nullptr, nullptr))
            ++n;
        return n;
    };
    auto source = g_portManager.port[kPort].source.Get();
    // Paused before the first play, so the play thread reads to the end of the file while the
    // pause is already in force.
    ASSERT_EQ(QL_PLAY_Pause(kPort, 1), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return source->GetReadPos() == source->GetDataEnd(); }));
    ASSERT_TRUE(passes.WaitPasses(20));
    EXPECT_EQ(log.fileEnds.load(), 0);
    EXPECT_EQ(messages(), 0);

    ASSERT_EQ(QL_PLAY_Pause(kPort, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 1; }));
    ASSERT_TRUE(passes.WaitPasses(20));
    EXPECT_EQ(log.fileEnds.load(), 1);
    EXPECT_EQ(messages(), 1);
    EXPECT_EQ(log.PictureCount(), 10u);

    // A seek allows one more report.
    ASSERT_EQ(QL_PLAY_SetPlayPos(kPort, 0.0f), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.fileEnds.load() == 2; }));
    ASSERT_TRUE(passes.WaitPasses(20));
    EXPECT_EQ(log.fileEnds.load(), 2);
    EXPECT_EQ(messages(), 1);
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);

    // A stream has no end.
    constexpr int kStream = 15;
    PortLog streamLog;
    ASSERT_EQ(QL_PLAY_OpenStream(kStream, nullptr, 0, 1 << 20), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(kStream, &PortLog::OnFileEnd, &streamLog), 1);
    ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kStream, &PortLog::OnDecode, &streamLog), 1);
    PassCounter streamPasses(kStream);
    ASSERT_EQ(QL_PLAY_Play(kStream, nullptr), 1);
    ASSERT_EQ(QL_PLAY_InputData(kStream, const_cast<BYTE*>(rec.bytes.data()), DWORD(rec.bytes.size())), 1);
    // With all ten pictures decoded the ring has run dry; 20 further passes without new data must
    // still not count as an end.
    ASSERT_TRUE(WaitUntil([&] { return streamLog.PictureCount() == 10; }));
    ASSERT_TRUE(streamPasses.WaitPasses(20));
    EXPECT_EQ(streamLog.fileEnds.load(), 0);
    EXPECT_EQ(QL_PLAY_Stop(kStream), 1);
    QLW_DestroyWindow(w);
}

TEST(PlayerSpeed, TheSpeedTableAndSoundAtNormalSpeedOnly) {
    const RecordingOnDisk disk(SmallParams(20, false));
    const std::string& file = disk.path;
    constexpr int kPort = 16;
    ASSERT_EQ(QL_PLAY_OpenFile(kPort, file.c_str()), 1);
    ASSERT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    // A 25 frames-a-second stream: one step up or down the table at a time.
    for (DWORD rate : {50u, 100u, 150u, 200u}) {
        EXPECT_EQ(QL_PLAY_Fast(kPort), 1);
        EXPECT_EQ(QL_PLAY_GetCurrentFrameRate(kPort), rate);
    }
    EXPECT_EQ(QL_PLAY_Fast(kPort), 0);
    EXPECT_EQ(QL_PLAY_GetCurrentFrameRate(kPort), 200u);
    // One Play returns from the top of the table to normal speed, so the way down starts from 25.
    EXPECT_EQ(QL_PLAY_Play(kPort, nullptr), 1);
    EXPECT_EQ(QL_PLAY_GetCurrentFrameRate(kPort), 25u);
    for (DWORD rate : {12u, 6u, 3u, 1u}) {
        EXPECT_EQ(QL_PLAY_Slow(kPort), 1);
        EXPECT_EQ(QL_PLAY_GetCurrentFrameRate(kPort), rate);
    }
    EXPECT_EQ(QL_PLAY_Slow(kPort), 0);
    EXPECT_EQ(QL_PLAY_GetCurrentFrameRate(kPort), 1u);

    // Sound blocks reach the output at index 4 only.
    PortLog log;
    ASSERT_EQ(QL_PLAY_SetDecCallBackEx(kPort, &PortLog::OnDecode, &log), 1);
    auto player = Player(kPort);
    BYTE pcm[320] = {};
    struct Row {
        int speed;
        int blocks;
    } rows[] = {{3, 0}, {4, 1}, {5, 0}, {8, 0}, {0, 0}};
    // The speed stands at index 0 after the slow steps. Each row walks from where the last one
    // ended, and at most one of the two loops runs: 0 to 3 by Fast, then to 4, 5 and 8, and back
    // to 0 by Slow.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.speed);
        while (player->GetSpeed() < r.speed)
            player->Fast();
        while (player->GetSpeed() > r.speed)
            player->Slow();
        // The recording has no audio, so after this reset the count can come only from the block
        // handed in below.
        log.soundBlocks = 0;
        player->TakeSound({pcm, sizeof pcm, 16, 8000, 1});
        // The count is read without waiting, so the callback has to run inside TakeSound, on this
        // thread.
        EXPECT_EQ(log.soundBlocks.load(), r.blocks);
    }
    EXPECT_EQ(QL_PLAY_Stop(kPort), 1);
}
