// Registering callbacks and window messages through the exports, the
// source-buffer arming, and the file-end and encoding-change reports.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "callback_set.h"
#include "callbacks/wait_until.h"
#include "data_source.h"
#include "globals.h"
#include "kq_play.h"
#include "port_reports.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/temp_dir.h"

namespace {
// An arbitrary non-null value for the registrations. The empty callbacks below ignore it and the
// water mark test merely compares it, but OnSourceBuf would dereference it, so the setter table
// may pair the two just on a port without a player, where the callback does not fire.
void* const kUser = reinterpret_cast<void*>(uintptr_t(0xBEEF));

// Empty bodies are enough here: the tests that register these look at whether a function is set,
// not at what it receives. Each one has the signature its setter demands.
void QL_CALL Dec(LONG, BYTE*, LONG, DecFrameInfo*, LONG, void*) {}
void QL_CALL Display(LONG, BYTE*, LONG, LONG, LONG, LONG, LONG, void*) {}
void QL_CALL Draw(LONG, HDC, void*) {}
void QL_CALL PortUser(LONG, void*) {}
void QL_CALL Audio(LONG, BYTE*, LONG, LONG, LONG, void*) {}
void QL_CALL Verify(LONG, void*, DWORD, void*) {}
void QL_CALL Demux(LONG, BYTE*, LONG, DemuxFrameInfo*, void*, void*) {}
void QL_CALL Password(LONG, LONG, void*) {}
void QL_CALL Extension(LONG, const char*, void*) {}
void QL_CALL WaterMark(BYTE*, LONG, LONG, LONG, LONG, void*) {}

// The source-buffer callback's firings.
struct SourceBufLog {
    std::atomic<int> count{0};
    // Starts at a value no test expects, so that a firing with 0 bytes remaining can be told from
    // no firing at all.
    std::atomic<DWORD> last{0xFFFFFFFF};
};
// The user value must point to a live SourceBufLog. The byte count is stored before the counter
// goes up, so a thread that has seen the new count also sees the value belonging to that firing.
void QL_CALL OnSourceBuf(LONG port, DWORD remaining, void* user, void* reserved) {
    auto* log = static_cast<SourceBufLog*>(user);
    EXPECT_EQ(reserved, nullptr);
    EXPECT_GE(port, 0);
    log->last = remaining;
    ++log->count;
}

std::string MakeFile(const TempDir& dir, size_t size) { return dir.Write("rec.bin", std::string(size, '\x11')); }

// One export wrapped so that a single loop can drive setters with different signatures. The kind
// is the number that CallBackSet::IsSet expects for what the export registers.
struct Setter {
    const char* name;
    int kind;
    // With false the wrapper passes a null function while the other arguments stay as they were,
    // so the function alone decides whether the kind is on.
    std::function<BOOL(LONG, bool)> set;  // (port, with a function)
};
// Kind 0 is listed twice because SetDecCallBack and SetDecCallBackEx fill the same slot; the other
// rows have a kind of their own.
const std::vector<Setter>& Setters() {
    static const std::vector<Setter> setters = {
        {"SetDecCallBack", 0, [](LONG p, bool f) { return QL_PLAY_SetDecCallBack(p, f ? Dec : nullptr); }},
        {"SetDecCallBackEx", 0, [](LONG p, bool f) { return QL_PLAY_SetDecCallBackEx(p, f ? Dec : nullptr, kUser); }},
        {"SetDisplayCallBack", 1,
         [](LONG p, bool f) { return QL_PLAY_SetDisplayCallBack(p, f ? Display : nullptr, kUser); }},
        {"RigisterDrawFun", 2, [](LONG p, bool f) { return QL_PLAY_RigisterDrawFun(p, f ? Draw : nullptr, kUser); }},
        {"SetFileRefCallBack", 3,
         [](LONG p, bool f) { return QL_PLAY_SetFileRefCallBack(p, f ? PortUser : nullptr, kUser); }},
        {"SetSourceBufCallBack", 4,
         [](LONG p, bool f) { return QL_PLAY_SetSourceBufCallBack(p, 10, f ? OnSourceBuf : nullptr, kUser, kUser); }},
        {"SetAudioCallBack", 5, [](LONG p, bool f) { return QL_PLAY_SetAudioCallBack(p, f ? Audio : nullptr, kUser); }},
        {"SetVerifyCallBack", 6,
         [](LONG p, bool f) { return QL_PLAY_SetVerifyCallBack(p, 1, 2, f ? Verify : nullptr, kUser); }},
        {"SetEncTypeChangeCallBack", 7,
         [](LONG p, bool f) { return QL_PLAY_SetEncTypeChangeCallBack(p, f ? PortUser : nullptr, kUser); }},
        {"SetFileEndCallBack", 8,
         [](LONG p, bool f) { return QL_PLAY_SetFileEndCallBack(p, f ? PortUser : nullptr, kUser); }},
        {"SetDemuxCallBack", 9, [](LONG p, bool f) { return QL_PLAY_SetDemuxCallBack(p, f ? Demux : nullptr, kUser); }},
        {"SetNeedDecodePasswordCallbackFun", 10,
         [](LONG p, bool f) { return QL_PLAY_SetNeedDecodePasswordCallbackFun(p, f ? Password : nullptr, kUser); }},
        {"SetExtensionInfoCallbackFun", 11,
         [](LONG p, bool f) { return QL_PLAY_SetExtensionInfoCallbackFun(p, f ? Extension : nullptr, kUser); }},
    };
    return setters;
}

// Null until a setter has made the port's set. The shared pointer keeps the set alive for the
// caller.
std::shared_ptr<CallBackSet> SetOf(int port) { return g_portManager.port[port].callbacks.Get(); }
}  // namespace

TEST(CallbackExports, SettersCheckTheRangeOnlyAndMakeTheSet) {
    // Raised before use, so the 13 rows run on ports 21 to 33. A row needs a port on which nothing
    // has registered yet, or the null check on its set fails.
    int port = 20;
    for (const auto& s : Setters()) {
        EXPECT_EQ(s.set(-1, true), 0) << s.name;
        EXPECT_EQ(s.set(101, true), 0) << s.name;
        // A port number out of range is refused through the return value alone; no error code is
        // left behind for it.
        EXPECT_EQ(QL_PLAY_GetLastError(-1), DWORD(QL_ERR_NONE));
        // A port with nothing else: the set is made, no player is needed.
        ++port;
        ASSERT_EQ(SetOf(port), nullptr);
        EXPECT_EQ(s.set(port, true), 1) << s.name;
        auto set = SetOf(port);
        ASSERT_NE(set, nullptr) << s.name;
        EXPECT_EQ(set->IsSet(s.kind), 1) << s.name;
        // Registration must not create a player as a side effect, since other exports take a
        // missing player as a sign of calls made in the wrong order.
        EXPECT_EQ(g_portManager.port[port].player.Get(), nullptr) << s.name;
        EXPECT_EQ(QL_PLAY_GetLastError(port), DWORD(QL_ERR_NONE)) << s.name;
        // A null function switches the kind off, on the same set.
        EXPECT_EQ(s.set(port, false), 1) << s.name;
        // Compares the pointers: switching off clears the slot in place, so whoever already holds
        // the set sees the change.
        EXPECT_EQ(SetOf(port), set) << s.name;
        EXPECT_EQ(set->IsSet(s.kind), 0) << s.name;
    }
    // A set that cannot be made: 0, nothing registered.
    PortManager::FailAllocationForTest(1);
    EXPECT_EQ(QL_PLAY_SetFileEndCallBack(60, PortUser, kUser), 0);
    // Allocation has to work again before the second try on port 60, which shows that the failed
    // one left nothing in the way.
    PortManager::FailAllocationForTest(0);
    EXPECT_EQ(SetOf(60), nullptr);
    EXPECT_EQ(QL_PLAY_SetFileEndCallBack(60, PortUser, kUser), 1);
    EXPECT_EQ(SetOf(60)->IsSet(8), 1);
}

TEST(CallbackExports, MessageTargetsAndTheWaterMarkCallback) {
    HWND w = QLW_CreateWindow(8, 8, 0, 0);
    // Class B: the port's objects are made, the message target among them.
    EXPECT_EQ(QL_PLAY_SetFileEndMsg(-1, w, 0x500), 0);
    EXPECT_EQ(QL_PLAY_SetEncChangeMsg(101, w, 0x500), 0);
    EXPECT_EQ(QL_PLAY_SetFileEndMsg(40, w, 0x500), 1);
    // Unlike the callback setters above, setting a message target brings the player into being.
    EXPECT_NE(g_portManager.port[40].player.Get(), nullptr);
    // The first Get fetches the port's shared target object, the second a copy of its three
    // fields. The copy does not follow later changes, which is why t is read again after the next
    // call.
    auto t = g_portManager.port[40].fileEndMsg.Get()->Get();
    EXPECT_EQ(t.bEnable, 1);
    EXPECT_EQ(t.hWnd, w);
    EXPECT_EQ(t.nMsg, 0x500u);
    // The other target of the port exists by now too, but stays disabled until its own setter is
    // called.
    EXPECT_EQ(g_portManager.port[40].encChangeMsg.Get()->Get().bEnable, 0);
    // A target stays enabled; a later call replaces window and message.
    EXPECT_EQ(QL_PLAY_SetFileEndMsg(40, nullptr, 0x777), 1);
    t = g_portManager.port[40].fileEndMsg.Get()->Get();
    EXPECT_EQ(t.bEnable, 1);
    EXPECT_EQ(t.hWnd, nullptr);
    EXPECT_EQ(t.nMsg, 0x777u);
    EXPECT_EQ(QL_PLAY_SetEncChangeMsg(41, w, 0x501), 1);
    EXPECT_EQ(g_portManager.port[41].encChangeMsg.Get()->Get().nMsg, 0x501u);

    // Class A: the player must exist.
    EXPECT_EQ(QL_PLAY_SetWaterMarkCallBack(42, WaterMark, kUser), 0);
    // Nothing in this test has made a player on port 42, so the call counts as out of order and
    // the port records it.
    EXPECT_EQ(QL_PLAY_GetLastError(42), DWORD(QL_ERR_ORDER));
    EXPECT_EQ(QL_PLAY_SetWaterMarkCallBack(101, WaterMark, kUser), 0);
    // This player exists because of the SetFileEndMsg call on port 40 above; without it the next
    // registration would be refused as on port 42.
    auto player = g_portManager.port[40].player.Get();
    EXPECT_EQ(QL_PLAY_SetWaterMarkCallBack(40, WaterMark, kUser), 1);
    EXPECT_EQ(QL_PLAY_SetWaterMarkCallBack(40, nullptr, nullptr), 0);  // keeps the registration
    auto wm = player->GetWaterMarkCallBack();
    EXPECT_EQ(wm.fn, WaterMark);
    EXPECT_EQ(wm.user, kUser);
    QLW_DestroyWindow(w);
}

// The stream is never played here, so the checks run just where the test calls CheckSourceBuffer
// and the counts are exact.
TEST(CallbackExports, SourceBufferFiresOncePerArming) {
    const int port = 12;
    ASSERT_EQ(QL_PLAY_OpenStream(port, nullptr, 0, 400000), 1);
    auto source = g_portManager.port[port].source.Get();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(port), 0);  // no set yet
    SourceBufLog log;
    ASSERT_EQ(QL_PLAY_SetSourceBufCallBack(port, 100000, OnSourceBuf, &log, nullptr), 1);
    auto set = SetOf(port);
    // The reset returns 1 only if there is a firing to undo, so it also tells whether the callback
    // has fired since it was armed.
    EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(port), 0);  // armed, never fired

    // The sink is larger than the biggest single read below, 50,001 bytes.
    std::vector<BYTE> bytes(150000, 0x5A), sink(200000);
    ASSERT_EQ(source->InputData(bytes.data(), DWORD(bytes.size())), 1);
    // (bytes to read before the check, firings expected after it)
    struct Step {
        DWORD read;
        BOOL reset;  // QL_PLAY_ResetSourceBufFlag before the check, and its result
        BOOL resetResult;
        int count;
    } steps[] = {
        {0, 0, 0, 0},      // 150,000 waiting: above the threshold
        {49999, 0, 0, 0},  // 100,001
        {1, 0, 0, 1},      // 100,000: fires
        {0, 0, 0, 1},      // once per arming
        {50000, 0, 0, 1},  // 50,000: still disarmed
        {0, 1, 1, 2},      // re-armed after the firing: fires again
        {0, 1, 1, 3},
    };
    // The limit itself counts as low: 150,000 - 49,999 = 100,001 stays silent, and one byte less
    // fires at exactly 100,000. The read comes first, then the reset, then the check, so a
    // re-armed step is judged on the new fill.
    for (const auto& s : steps) {
        if (s.read) {
            ASSERT_EQ(source->Read(sink.data(), s.read), int(s.read));
        }
        if (s.reset) {
            EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(port), s.resetResult);
        }
        // The result says that there was a player to check, not that the callback fired: it is 1
        // on the silent steps too.
        EXPECT_EQ(set->CheckSourceBuffer(), 1);
        EXPECT_EQ(log.count.load(), s.count) << "after reading " << s.read;
    }
    EXPECT_EQ(log.last.load(), 50000u);
    // Re-armed while the ring is above the threshold: fires once it drains.
    ASSERT_EQ(source->InputData(bytes.data(), 100000), 1);
    // The ring now holds 50,000 + 100,000 bytes. Re-arming works because the last step fired, but
    // the check that follows finds too much data and leaves the count at 3.
    EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(port), 1);
    set->CheckSourceBuffer();
    EXPECT_EQ(log.count.load(), 3);
    // 150,000 - 50,001 = 99,999, just under the threshold.
    ASSERT_EQ(source->Read(sink.data(), 50001), 50001);
    set->CheckSourceBuffer();
    EXPECT_EQ(log.count.load(), 4);
    EXPECT_EQ(log.last.load(), 99999u);
    // A switched-off callback cannot be re-armed through the export.
    ASSERT_EQ(QL_PLAY_SetSourceBufCallBack(port, 100000, nullptr, &log, nullptr), 1);
    // The callback has fired since its last arming, so the flag alone would allow a reset; the
    // missing function is what turns it into 0.
    EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(port), 0);
    EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(-1), 0);
    EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(101), 0);

    // A file has no bytes waiting in a ring: an armed callback fires at once.
    TempDir dir;
    ASSERT_EQ(QL_PLAY_OpenFile(13, MakeFile(dir, 4096).c_str()), 1);
    SourceBufLog fileLog;
    ASSERT_EQ(QL_PLAY_SetSourceBufCallBack(13, 0, OnSourceBuf, &fileLog, nullptr), 1);
    // The reported 0 bytes meet even a threshold of 0, because the comparison includes equality.
    SetOf(13)->CheckSourceBuffer();
    EXPECT_EQ(fileLog.count.load(), 1);
    EXPECT_EQ(fileLog.last.load(), 0u);
    // Without a player there is nothing to check.
    EXPECT_EQ(QL_PLAY_SetSourceBufCallBack(14, 0, OnSourceBuf, &fileLog, nullptr), 1);
    EXPECT_EQ(SetOf(14)->CheckSourceBuffer(), 0);
}

TEST(CallbackExports, PlayThreadFiresTheSourceBufferCallbackAndPlayReArmsIt) {
    const int port = 15;
    ASSERT_EQ(QL_PLAY_OpenStream(port, nullptr, 0, 100000), 1);
    ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);
    // Registered while playing: the empty ring is below the threshold.
    SourceBufLog log;
    ASSERT_EQ(QL_PLAY_SetSourceBufCallBack(port, 1000, OnSourceBuf, &log, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 1; }));
    // Nothing was ever fed to the stream, so each firing in this test reports 0 bytes.
    EXPECT_EQ(log.last.load(), 0u);
    // Called as soon as the count is seen. To get 1 here without a race, the play thread must mark
    // the callback as fired before it calls it.
    EXPECT_EQ(QL_PLAY_ResetSourceBufFlag(port), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 2; }));
    ASSERT_EQ(QL_PLAY_Stop(port), 1);
    EXPECT_EQ(log.count.load(), 2);
    // Every play re-arms a callback that fired during an earlier one.
    ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 3; }));
    ASSERT_EQ(QL_PLAY_Stop(port), 1);
    // Stop ends the checking, and the callback was not re-armed by hand in this play, so one play
    // gives one firing.
    EXPECT_EQ(log.count.load(), 3);
    QL_PLAY_CloseStream(port);
}

namespace {
struct FileEndLog {
    std::atomic<int> count{0};
    std::atomic<bool> otherThread{false};
    // Filled in before the callback is registered and not changed afterwards, so the callback's
    // thread can read it without a lock.
    std::thread::id caller;
};
// The flag is true only when the running thread is neither the test's nor the player's own; a
// missing player gives false. It is stored before the count goes up because the test waits on the
// count and then reads the flag.
void QL_CALL OnFileEnd(LONG port, void* user) {
    auto* log = static_cast<FileEndLog*>(user);
    EXPECT_EQ(port, 3);
    auto player = g_portManager.port[port].player.Get();
    log->otherThread = std::this_thread::get_id() != log->caller && player && !player->IsOwnThread();
    ++log->count;
}
struct EncLog {
    std::atomic<int> count{0};
};
void QL_CALL OnEncChange(LONG port, void* user) {
    EXPECT_EQ(port, 4);
    ++static_cast<EncLog*>(user)->count;
}

struct Msg {
    UINT msg = 0;
    uintptr_t w = 0;
    intptr_t l = 0;
};
// With the default timeout of 0 this is a plain poll, used to show that a queue is empty. The
// fields of m mean something only when it returns true.
bool Take(HWND w, Msg* m, DWORD timeoutMs = 0) { return QLW_WaitMessage(w, timeoutMs, &m->msg, &m->w, &m->l) == 1; }
}  // namespace

TEST(WindowMessages, FileEndReachesTheWindowOncePerEndAndTheCallbackRunsOnItsOwnThread) {
    TempDir dir;
    HWND w = QLW_CreateWindow(32, 32, 1, 0);
    ASSERT_EQ(QL_PLAY_OpenFile(3, MakeFile(dir, 8192).c_str()), 1);
    ASSERT_EQ(QL_PLAY_SetFileEndMsg(3, w, 0x500), 1);
    FileEndLog log;
    log.caller = std::this_thread::get_id();
    ASSERT_EQ(QL_PLAY_SetFileEndCallBack(3, OnFileEnd, &log), 1);
    ASSERT_EQ(QL_PLAY_Play(3, w), 1);
    Msg m;
    ASSERT_TRUE(Take(w, &m, 60000));
    EXPECT_EQ(m.msg, 0x500u);
    // Both message parameters carry the port number.
    EXPECT_EQ(m.w, 3u);
    EXPECT_EQ(m.l, 3);
    // The count goes up while the callback is still running, so the wait also covers the end of
    // its thread. That way no thread still uses the log when the test goes on.
    ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 1 && g_portManager.fileEndThreads.Running() == 0; }));
    EXPECT_TRUE(log.otherThread.load());
    ASSERT_EQ(QL_PLAY_Stop(3), 1);
    EXPECT_FALSE(Take(w, &m));  // reported once
    EXPECT_EQ(log.count.load(), 1);
    QLW_DestroyWindow(w);
}

TEST(WindowMessages, EncodingChangePostsThenFiresTheCallback) {
    HWND w = QLW_CreateWindow(32, 32, 0, 0);
    EncLog log;
    // Runs before the port has a target or a callback, so the count of 1 further down belongs to
    // the second report alone.
    ReportEncodingChange(4);  // nothing registered: nothing happens
    ASSERT_EQ(QL_PLAY_SetEncChangeMsg(4, w, 0x501), 1);
    ASSERT_EQ(QL_PLAY_SetEncTypeChangeCallBack(4, OnEncChange, &log), 1);
    ReportEncodingChange(4);
    Msg m;
    ASSERT_TRUE(Take(w, &m));
    EXPECT_EQ(m.msg, 0x501u);
    // Unlike the file-end message, this one carries no port number.
    EXPECT_EQ(m.w, 0u);
    EXPECT_EQ(m.l, 0);
    // Read without waiting: the callback has run by the time ReportEncodingChange returns.
    EXPECT_EQ(log.count.load(), 1);
    EXPECT_FALSE(Take(w, &m));
    QLW_DestroyWindow(w);
}

TEST(WindowMessages, RefusedPostsAreDroppedWithoutWaiting) {
    HWND w = QLW_CreateWindow(8, 8, 0, 0);
    ASSERT_EQ(QL_PLAY_SetFileEndMsg(5, w, 0x500), 1);
    // Held across the later setter calls, which change this same object; the posts at the end
    // therefore go through the new window.
    auto target = g_portManager.port[5].fileEndMsg.Get();
    // Disabled target (encoding change never set): nothing is posted.
    EXPECT_FALSE(g_portManager.port[5].encChangeMsg.Get()->Post(0, 0));
    EXPECT_TRUE(target->Post(5, 5));
    Msg m;
    ASSERT_TRUE(Take(w, &m));
    // A full queue refuses; the report goes on.
    int filled = 0;
    // The limit is tested first, so the loop ends even if the queue were to accept more. Reaching
    // the limit shows that the message taken above gave its place back.
    while (QLW_MESSAGE_LIMIT > filled && target->Post(1, 1))
        ++filled;
    EXPECT_EQ(filled, QLW_MESSAGE_LIMIT);
    ReportFileEnd(5);
    int taken = 0;
    while (Take(w, &m)) {
        // The fillers carry 1 and a file-end report would carry port 5, so a report that had
        // pushed its way into the full queue would show up here.
        EXPECT_EQ(m.w, 1u);
        ++taken;
    }
    EXPECT_EQ(taken, QLW_MESSAGE_LIMIT);
    // A null window and a destroyed one refuse.
    ASSERT_EQ(QL_PLAY_SetFileEndMsg(5, nullptr, 0x500), 1);
    EXPECT_FALSE(target->Post(5, 5));
    ReportFileEnd(5);
    ASSERT_EQ(QL_PLAY_SetFileEndMsg(5, w, 0x500), 1);
    QLW_DestroyWindow(w);
    // The target still stores the old handle; the refusal comes from posting to a window that no
    // longer exists.
    EXPECT_FALSE(target->Post(5, 5));
}
