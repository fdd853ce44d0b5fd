// The key-frame index through the exports: the key-frame queries, the index
// block exported and imported again, and the motion-detection search over
// the grids an FD recording carries behind its I-frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "callbacks/wait_until.h"
#include "globals.h"
#include "qlplayer.h"
#include "support/fd_fc_stream_writer.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

void PutLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Le32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct Entry {
    uint32_t pos, size, frame, rate, time;
};

Bytes Block(const KeyFrameIndexHeader& h, const std::vector<Entry>& entries) {
    Bytes b;
    for (uint32_t v : {h.nBeginTime, h.nEndTime, h.nTotalFrames, h.nHeadOffset, h.nFormatType})
        PutLe32(b, v);
    for (const Entry& e : entries)
        for (uint32_t v : {e.pos, e.size, e.frame, e.rate, e.time})
            PutLe32(b, v);
    return b;
}

std::string FileOf(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// The index-ready callback: how often and on which thread.
struct Ready {
    std::atomic<int> calls{0};
    std::thread::id thread;
    static void QL_CALL On(LONG, void* user) {
        auto* r = static_cast<Ready*>(user);
        r->thread = std::this_thread::get_id();
        ++r->calls;
    }
};

// An index-ready callback that needs another thread to get through an
// export that takes the port's lock.
struct LockNeeded {
    LONG port = 0;
    Bytes block;
    std::thread other;
    std::atomic<bool> done{false};
    bool inTime = false;
    static void QL_CALL On(LONG, void* user) {
        auto* l = static_cast<LockNeeded*>(user);
        l->other = std::thread([l] {
            (void)QL_PLAY_SetRefValue(l->port, l->block.data(), DWORD(l->block.size()));
            l->done = true;
        });
        l->inTime = WaitUntil([&] { return l->done.load(); }, std::chrono::seconds(20));
    }
};

// Opens a file on a port that asked to hear of its index, and waits for it.
bool OpenIndexed(LONG port, const std::string& path, Ready* ready) {
    if (QL_PLAY_SetFileRefCallBack(port, &Ready::On, ready) != 1 || QL_PLAY_OpenFile(port, path.c_str()) != 1)
        return false;
    return WaitUntil([&] { return ready->calls.load() == 1; });
}

// Format types as the block carries them.
constexpr DWORD kTypeFd = 1, kTypeF2 = 3;

const uint32_t kBegin = PackTime(2024, 5, 17, 12, 0, 0);
uint32_t Second(int s) { return PackTime(2024, 5, 17, 12, 0, s); }

// Key frames at frames 5, 30 and 55, one second apart from 1 s after the
// begin time, and the end entry at frame 80, 4 s.
const std::vector<Entry> kEntries = {{1016, 500, 5, 25, Second(1)},
                                     {2016, 500, 30, 25, Second(2)},
                                     {3016, 500, 55, 25, Second(3)},
                                     {4016, 0, 80, 0, Second(4)}};

TEST(IndexExports, KeyFrameQueries) {
    UseUtc();
    TempDir dir;
    const LONG port = 3;
    const Bytes block = Block({kBegin, Second(4), 80, 16, kTypeFd}, kEntries);
    ASSERT_EQ(QL_PLAY_SetRefValue(port, block.data(), DWORD(block.size())), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(port, FileOf(dir, "rec.fd", FillerPayload(5000)).c_str()), 1);
    EXPECT_EQ(QL_PLAY_GetFileTime(port), 4u);
    EXPECT_EQ(QL_PLAY_GetFileTotalFrames(port), 80u);

    const KeyFramePos untouched{0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
    struct Row {
        bool next;
        DWORD value, type;
        BOOL result;
        int entry;  // -1: nothing written
    } rows[] = {
        // At or before, by frame number.
        {false, 5, 1, 1, 0},
        {false, 29, 1, 1, 0},
        {false, 30, 1, 1, 1},
        {false, 79, 1, 1, 2},
        {false, 80, 1, 1, 3},   // the end entry
        {false, 81, 1, 0, -1},  // beyond the total
        {false, 4, 1, 1, 3},    // before the first entry: the last one
        // By milliseconds from the begin time.
        {false, 1000, 2, 1, 0},
        {false, 2999, 2, 1, 1},
        {false, 4000, 2, 1, 3},
        {false, 0xFFFFFFFF, 2, 1, 3},
        {false, 500, 2, 1, 3},  // before the first entry's time: the last one
        {false, 7, 3, 1, -1},   // another type: 1, nothing written
        // The key frame after.
        {true, 29, 1, 1, 1},
        {true, 30, 1, 1, 2},
        {true, 55, 1, 1, 3},
        {true, 80, 1, 0, -1},
        {true, 4, 1, 0, -1},
        {true, 81, 1, 0, -1},
        {true, 1500, 2, 1, 1},
        {true, 3500, 2, 1, 3},
        {true, 7, 3, 1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.next ? "next " : "") << r.value << " type " << r.type);
        KeyFramePos pos = untouched;
        const BOOL got = r.next ? QL_PLAY_GetNextKeyFramePos(port, r.value, r.type, &pos)
                                : QL_PLAY_GetKeyFramePos(port, r.value, r.type, &pos);
        EXPECT_EQ(got, r.result);
        if (r.entry < 0) {
            EXPECT_EQ(std::memcmp(&pos, &untouched, sizeof pos), 0);
            continue;
        }
        const Entry& e = kEntries[size_t(r.entry)];
        EXPECT_EQ(pos.nFilePos, e.pos);
        EXPECT_EQ(pos.nFrameNum, e.frame);
        EXPECT_EQ(pos.nFrameTime, (uint32_t(r.entry) + 1) * 1000u);
    }
    EXPECT_EQ(QL_PLAY_GetKeyFramePos(port, 30, 1, nullptr), 0);
    EXPECT_EQ(QL_PLAY_GetNextKeyFramePos(port, 30, 1, nullptr), 0);

    // No index: a port without a source (QL_ERR_ORDER), a stream, a file opened
    // without asking for its index.
    KeyFramePos pos{};
    EXPECT_EQ(QL_PLAY_GetKeyFramePos(40, 0, 1, &pos), 0);
    EXPECT_EQ(QL_PLAY_GetLastError(40), DWORD(QL_ERR_ORDER));
    EXPECT_EQ(QL_PLAY_GetKeyFramePos(101, 0, 1, &pos), 0);
    ASSERT_EQ(QL_PLAY_OpenStream(41, nullptr, 0, 200000), 1);
    EXPECT_EQ(QL_PLAY_GetKeyFramePos(41, 0, 1, &pos), 0);
    FdFcStreamWriter w;
    w.IFrame(IFrameParams{}, FillerPayload(3000));
    ASSERT_EQ(QL_PLAY_OpenFile(42, FileOf(dir, "plain.fd", w.Bytes()).c_str()), 1);
    EXPECT_EQ(QL_PLAY_GetKeyFramePos(42, 0, 1, &pos), 0);
    EXPECT_EQ(QL_PLAY_GetNextKeyFramePos(42, 0, 1, &pos), 0);
}

// An FD recording of four one-second key frames, ten frames each.
Bytes FourSeconds() {
    FdFcStreamWriter w;
    for (int s = 0; s < 4; ++s) {
        IFrameParams p;
        p.width = 352;
        p.height = 288;
        p.frameRate = 10;
        p.time = Second(s);
        w.IFrame(p, FillerPayload(600, uint32_t(s)));
        for (int i = 0; i < 9; ++i)
            w.PFrame(FillerPayload(300, uint32_t(i)));
    }
    return w.Bytes();
}

TEST(IndexExports, TheBlockGoesOutAndComesBackIn) {
    UseUtc();
    TempDir dir;
    const Bytes bytes = FourSeconds();
    const std::string path = FileOf(dir, "rec.fd", bytes);

    // While the index is not built the block is the header alone: a host
    // that asked for the size then has too small a buffer afterwards.
    const LONG first = 5;
    DWORD size = 0;
    EXPECT_EQ(QL_PLAY_GetRefValue(first, nullptr, &size), 0);  // no source yet
    ASSERT_EQ(QL_PLAY_OpenFile(first, path.c_str()), 1);       // nobody asked for the index
    EXPECT_EQ(QL_PLAY_GetRefValue(first, nullptr, &size), 0);
    EXPECT_EQ(size, 20u);
    Bytes head(20);
    ASSERT_EQ(QL_PLAY_GetRefValue(first, head.data(), &size), 1);
    EXPECT_EQ(Le32At(head, 0), Second(0));  // what the head and tail told
    EXPECT_EQ(Le32At(head, 16), uint32_t(kTypeFd));
    ASSERT_EQ(QL_PLAY_CloseFile(first), 1);

    Ready ready;
    ASSERT_TRUE(OpenIndexed(first, path, &ready));
    EXPECT_NE(ready.thread, std::this_thread::get_id());  // built on the index thread
    size = 20;
    Bytes small(20, 0xEE);
    EXPECT_EQ(QL_PLAY_GetRefValue(first, small.data(), &size), 0);  // too small: the size, nothing written
    EXPECT_EQ(size, 20u + 5 * 20u);
    EXPECT_EQ(small, Bytes(20, 0xEE));
    EXPECT_EQ(QL_PLAY_GetRefValue(first, nullptr, &size), 0);
    ASSERT_EQ(size, 120u);
    Bytes block(size);
    ASSERT_EQ(QL_PLAY_GetRefValue(first, block.data(), &size), 1);
    const Bytes expected = Block({Second(0), Second(4), 40, 0, kTypeFd},
                                 {{0, 616, 0, 10, Second(0)},
                                  {uint32_t(bytes.size() / 4), 616, 10, 10, Second(1)},
                                  {uint32_t(bytes.size() / 2), 616, 20, 10, Second(2)},
                                  {uint32_t(bytes.size() / 4 * 3), 616, 30, 10, Second(3)},
                                  {uint32_t(bytes.size()), 0, 40, 0, Second(4)}});
    EXPECT_EQ(block, expected);
    EXPECT_EQ(QL_PLAY_SetRefValue(first, block.data(), DWORD(block.size())), 0);  // an index is there

    // A port never used takes the block; the open then fires the callback
    // at once, on this thread, with no scan.
    const LONG second = 6;
    ASSERT_EQ(QL_PLAY_SetRefValue(second, block.data(), DWORD(block.size())), 1);
    EXPECT_EQ(QL_PLAY_SetRefValue(second, block.data(), DWORD(block.size())), 0);  // a second import
    Ready imported;
    ASSERT_EQ(QL_PLAY_SetFileRefCallBack(second, &Ready::On, &imported), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(second, path.c_str()), 1);
    EXPECT_EQ(imported.calls.load(), 1);
    EXPECT_EQ(imported.thread, std::this_thread::get_id());
    EXPECT_EQ(QL_PLAY_GetFileTime(second), 4u);
    EXPECT_EQ(QL_PLAY_GetFileTotalFrames(second), 40u);
    Bytes again(120);
    size = 120;
    ASSERT_EQ(QL_PLAY_GetRefValue(second, again.data(), &size), 1);
    EXPECT_EQ(again, block);
    KeyFramePos a{}, b{};
    ASSERT_EQ(QL_PLAY_GetKeyFramePos(first, 2500, 2, &a), 1);
    ASSERT_EQ(QL_PLAY_GetKeyFramePos(second, 2500, 2, &b), 1);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(b.nFrameNum, 20u);

    // The callback of an imported open runs with no lock of the port held.
    LockNeeded needs;
    needs.port = 12;
    needs.block = block;
    ASSERT_EQ(QL_PLAY_SetRefValue(needs.port, block.data(), DWORD(block.size())), 1);
    ASSERT_EQ(QL_PLAY_SetFileRefCallBack(needs.port, &LockNeeded::On, &needs), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(needs.port, path.c_str()), 1);
    needs.other.join();
    EXPECT_TRUE(needs.inTime);

    // Refused: too short, a format type no parser answers to, no bytes.
    struct Refusal {
        const char* name;
        Bytes bytes;
    } refusals[] = {
        {"39 bytes", Bytes(block.begin(), block.begin() + 39)},
        {"format type 7", Block({0, 0, 40, 0, 7}, {{0, 616, 0, 10, 0}})},
        {"format type 0xFFFFFFFF", Block({0, 0, 40, 0, 0xFFFFFFFF}, {{0, 616, 0, 10, 0}})},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(QL_PLAY_SetRefValue(7, r.bytes.data(), DWORD(r.bytes.size())), 0);
    }
    EXPECT_EQ(QL_PLAY_SetRefValue(7, nullptr, 120), 0);
    EXPECT_EQ(QL_PLAY_SetRefValue(101, block.data(), 120), 0);
    // Bytes after the last whole entry are ignored.
    Bytes ragged(block.begin(), block.begin() + 40 + 20 + 7);
    ASSERT_EQ(QL_PLAY_SetRefValue(8, ragged.data(), DWORD(ragged.size())), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(8, path.c_str()), 1);
    EXPECT_EQ(QL_PLAY_GetRefValue(8, nullptr, &size), 0);
    EXPECT_EQ(size, 60u);
}

// The index-ready callback of a build calls exports that take the port's
// lock while another thread closes the file. The close waits for the index
// thread, so it must not hold that lock while it waits.
struct CallsLockedExports {
    LONG port = 0;
    Bytes block;
    std::atomic<bool> entered{false}, closing{false}, returned{false};
    static void QL_CALL On(LONG nPort, void* user) {
        auto* c = static_cast<CallsLockedExports*>(user);
        c->entered = true;
        // On once the closer holds the port's lock or has let go of it.
        WaitUntil([&] {
            if (!c->closing)
                return false;
            CritSec& cs = g_portManager.port[nPort].lock;
            if (!cs.TryLock())
                return true;
            cs.Unlock();
            return !g_portManager.port[nPort].source;
        });
        QL_SVC_PARAM svc{};
        (void)QL_PLAY_SetParam(nPort, QL_PARAM_SVC, &svc);
        (void)QL_PLAY_SetRefValue(nPort, c->block.data(), DWORD(c->block.size()));
        BYTE bytes[16] = {};
        (void)QL_PLAY_InputData(nPort, bytes, sizeof bytes);
        (void)QL_PLAY_PlaySound(nPort);
        (void)QL_PLAY_ResetSourceBuffer(nPort);
        c->returned = true;
    }
};

TEST(IndexExports, CloseFileWhileTheIndexCallbackCallsLockedExports) {
    UseUtc();
    TempDir dir;
    const Bytes bytes = FourSeconds();
    CallsLockedExports c;
    c.port = 20;
    c.block = Block({Second(0), Second(4), 40, 0, kTypeFd},
                    {{0, 616, 0, 10, Second(0)}, {uint32_t(bytes.size()), 0, 40, 0, Second(4)}});
    ASSERT_EQ(QL_PLAY_SetFileRefCallBack(c.port, &CallsLockedExports::On, &c), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(c.port, FileOf(dir, "rec.fd", bytes).c_str()), 1);
    ASSERT_TRUE(WaitUntil([&] { return c.entered.load(); }));
    MustFinish("CloseFile during the index-ready callback", [&] {
        c.closing = true;
        EXPECT_EQ(QL_PLAY_CloseFile(c.port), 1);
    });
    EXPECT_TRUE(c.returned.load());
    // What the callback left: the sound, a source with the imported block.
    QL_PLAY_StopSound();
    QL_PLAY_CloseFile(c.port);
    QL_PLAY_SetFileRefCallBack(c.port, nullptr, nullptr);
    QL_PLAY_Stop(c.port);
}

// ------------------------------------------------------- motion detection

constexpr int kAcross = 80, kRows = 45;  // 1280 x 720 in cells of 16 x 16

struct Hit {
    int x, y;
    uint8_t level;
};

// Six 720p key frames ten frames apart, one a second, each followed by its
// grid; key frame 1 has no motion.
const std::vector<std::vector<Hit>> kGrids = {
    {{0, 0, 200}}, {}, {{79, 44, 100}}, {{40, 20, 255}}, {{2, 1, 50}}, {{0, 0, 200}},
};

Bytes MotionRecording(uint32_t claimedGridOfKey1 = 0) {
    FdFcStreamWriter w;
    for (size_t k = 0; k < kGrids.size(); ++k) {
        IFrameParams p;
        p.width = 1280;
        p.height = 720;
        p.frameRate = 10;
        p.time = Second(int(k));
        w.IFrame(p, FillerPayload(800, uint32_t(k)));
        Bytes grid(kAcross * kRows, 0);
        for (const Hit& h : kGrids[k])
            grid[size_t(h.y) * kAcross + h.x] = h.level;
        if (k == 1 && claimedGridOfKey1) {
            grid[5 * kAcross + 5] = 77;
            w.AnnounceNext(claimedGridOfKey1);
        }
        w.MotionGrid(grid);
        for (int i = 0; i < 9; ++i)
            w.PFrame(FillerPayload(200, uint32_t(i)));
    }
    return w.Bytes();
}

TEST(IndexExports, MotionSearch) {
    UseUtc();
    TempDir dir;
    const LONG port = 9;
    Ready ready;
    ASSERT_TRUE(OpenIndexed(port, FileOf(dir, "md.fd", MotionRecording()), &ready));
    ASSERT_EQ(QL_PLAY_GetFileTotalFrames(port), 60u);
    const RECT full{0, 0, 1280, 720};
    struct Row {
        const char* name;
        RECT rc;
        DWORD threshold;
        DWORD begin, end, type;  // the range
        DWORD direction, frame;
        DWORD found;
        DWORD value;
    } rows[] = {
        {"forwards over the picture", full, 100, 0, 60, 1, 1, 0, 20, 100},
        {"backwards over the picture", full, 100, 0, 60, 1, 0, 60, 50, 200},
        {"threshold 255", full, 255, 0, 60, 1, 1, 0, 30, 255},
        {"threshold 0 takes the next key frame's first cell", full, 0, 0, 60, 1, 1, 10, 20, 0},
        {"one cell", {0, 0, 16, 16}, 1, 0, 60, 1, 1, 0, 50, 200},
        {"cells 0..2 by 0..1", {8, 8, 40, 24}, 1, 0, 60, 1, 1, 0, 40, 50},
        {"the bottom-right cell", {1264, 704, 1280, 720}, 1, 0, 60, 1, 1, 0, 20, 100},
        {"a rectangle far beyond the picture", {-100, -100, 10000, 10000}, 1, 0, 60, 1, 1, 0, 20, 100},
        {"the widest rectangle", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1, 0, 60, 1, 1, 0, 20, 100},
        {"a rectangle at INT_MIN", {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, 1, 0, 60, 1, 1, 0, 0, 0},
        {"a rectangle of no width still covers its cell", {100, 100, 100, 100}, 1, 0, 60, 1, 1, 0, 0, 0},
        {"backwards from a key frame's own number", full, 1, 0, 60, 1, 0, 20, 0, 0},
        {"backwards never gives the first key frame", {0, 0, 16, 16}, 1, 0, 60, 1, 0, 50, 0, 0},
        {"a range by frames", full, 1, 15, 35, 1, 1, 0, 20, 100},
        {"a range that ends before the hit", {0, 0, 16, 16}, 1, 15, 35, 1, 1, 0, 0, 0},
        {"a range by milliseconds", {640, 320, 656, 336}, 1, 1500, 2500, 2, 1, 0, 30, 255},
        {"a range whose searches find nothing spans the file", {0, 0, 16, 16}, 1, 1000, 1000, 1, 1, 0, 50, 200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RECT rc = r.rc;
        ASSERT_EQ(QL_PLAY_SetMDThreShold(port, r.threshold), 1);
        ASSERT_EQ(QL_PLAY_SetMDRange(port, &rc, r.begin, r.end, r.type), 1);
        DWORD value = 0xDEAD;
        EXPECT_EQ(QL_PLAY_GetMDPosition(port, r.direction, r.frame, &value), r.found);
        EXPECT_EQ(value, r.found ? r.value : 0xDEADu);
    }
    EXPECT_EQ(QL_PLAY_SetMDThreShold(port, 256), 0);
    EXPECT_EQ(QL_PLAY_SetMDThreShold(port, 255), 1);
    EXPECT_EQ(QL_PLAY_SetMDRange(port, nullptr, 0, 60, 1), 0);
    EXPECT_EQ(QL_PLAY_GetMDPosition(port, 1, 0, nullptr), 0);
    DWORD value = 0;
    EXPECT_EQ(QL_PLAY_GetMDPosition(40, 1, 0, &value), 0);  // no source
    EXPECT_EQ(QL_PLAY_GetLastError(40), DWORD(QL_ERR_ORDER));
}

// A grid record that claims far more bytes than the picture has cells: only
// the picture's cells are looked at, and no more than the cap is read.
TEST(IndexExports, MotionSearchOverAGridOfClaimedHugeLength) {
    UseUtc();
    TempDir dir;
    const std::string path = FileOf(dir, "md.fd", MotionRecording(0x7FFFFFFF));
    const LONG port = 10;
    Ready ready;
    ASSERT_TRUE(OpenIndexed(port, path, &ready));
    RECT rc{0, 0, 1280, 720};
    ASSERT_EQ(QL_PLAY_SetMDThreShold(port, 1), 1);
    ASSERT_EQ(QL_PLAY_SetMDRange(port, &rc, 0, 60, 1), 1);
    DWORD value = 0;
    EXPECT_EQ(QL_PLAY_GetMDPosition(port, 1, 0, &value), 10u);
    EXPECT_EQ(value, 77u);

    // Records of an index block for an F2 file are never searched.
    const Bytes block = Block({0, 0, 40, 0, kTypeF2}, {{0, 1024, 0, 0, 0}, {4000, 1024, 0, 0, 0}});
    ASSERT_EQ(QL_PLAY_SetRefValue(11, block.data(), DWORD(block.size())), 1);
    ASSERT_EQ(QL_PLAY_OpenFile(11, path.c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetMDRange(11, &rc, 0, 0, 1), 1);
    EXPECT_EQ(QL_PLAY_GetMDPosition(11, 1, 0, &value), 0u);
}

}  // namespace
