/*
 * Checks the small platform services under the player, text rules from tables and the stateful
 * ones by short call sequences whose order matters. Each test builds its own objects and needs
 * nothing from the others. The debug capture hook outlives the call that sets it, so its test
 * takes it off again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "crit_sec.h"
#include "debug_output.h"
#include "exception_guard.h"
#include "ini_reader.h"
#include "own_module.h"
#include "support/temp_dir.h"
#include "sync_event.h"
#include "worker_thread.h"

// The name must match in case and may be followed only by dotted groups of digits: ".so.5.2.6"
// passes, ".so.1." fails on its empty last group. A refused path gives an empty string.
TEST(OwnModule, FolderOnlyForTheLibrarysBasenameBareOrVersioned) {
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/opt/app/libqlplayer.so", "/opt/app/"},
        {"libqlplayer.so", "./"},
        {"/opt/app/Libqlplayer.so", ""},
        {"/opt/app/libqlplayer.so.1", "/opt/app/"},
        {"/usr/lib/libqlplayer.so.5.2.6", "/usr/lib/"},
        {"/opt/app/libqlplayer.so.", ""},
        {"/opt/app/libqlplayer.so.1.", ""},
        {"/opt/app/libqlplayer.so.x", ""},
        {"/opt/app/libqlplayer.so.1a", ""},
        {"/opt/app/libqlplayer.so2", ""},
        // A folder carrying the name must not cut the path there.
        {"/opt/libqlplayer.so/libqlplayer.so", "/opt/libqlplayer.so/"},
        {"/opt/libqlplayer.so/other.so", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OwnModule::FolderOf(c.path), c.folder) << c.path;
}

TEST(IniReader, ProfileSemantics) {
    TempDir dir;
    std::string path = dir.Write("a.ini",
                                 "; comment\n"
                                 "[Other]\nFluency=9\n"
                                 "[ string ]\n"
                                 "  fluency =  2  \r\n"
                                 "PicQuality=\"1\"\n"
                                 "Long=abcdefghij\n");
    // Section and key match without regard to case or outer blanks, and the value loses its blanks
    // and line end. The 9 under [Other] is not taken.
    EXPECT_EQ(IniReader::GetString("String", "Fluency", "4", path, 100), "2");
    EXPECT_EQ(IniReader::GetString("String", "PicQuality", "0", path, 100), "1");
    EXPECT_EQ(IniReader::GetString("String", "Missing", "4", path, 100), "4");
    // The size counts a terminator, so 5 leaves room for four characters.
    EXPECT_EQ(IniReader::GetString("String", "Long", "", path, 5), "abcd");
    EXPECT_EQ(IniReader::GetString("String", "Fluency", "4", dir.File("none.ini"), 100), "4");
}

TEST(IniReader, ToIntTable) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"4", 4}, {"  7", 7}, {"-3", -3}, {"+5", 5}, {"12abc", 12}, {"abc", 0}, {"", 0}, {" - 1", 0}};
    // Blanks, one sign, then digits up to the first other character; without digits the result is
    // 0. In " - 1" the blank after the sign ends the number.
    for (const auto& c : cases)
        EXPECT_EQ(IniReader::ToInt(c.text), c.value) << c.text;
}

TEST(CritSec, IsReentrant) {
    CritSec cs;
    cs.Lock();
    // TryLock makes a lock that is not reentrant fail here instead of hanging. Each successful
    // lock needs its own Unlock.
    ASSERT_TRUE(cs.TryLock());
    cs.Unlock();
    cs.Unlock();
}

TEST(SyncEvent, AutoAndManualReset) {
    SyncEvent autoEvent(false, false);
    EXPECT_FALSE(autoEvent.Wait(0));
    autoEvent.Set();
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));

    SyncEvent manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));
}

TEST(WorkerThreadConcurrency, NeverJoinsItself) {
    WorkerThread t;
    std::atomic<int> selfJoin{-1};
    SyncEvent done(true);
    ASSERT_TRUE(t.Start([&] {
        selfJoin = t.Join() ? 1 : 0;
        done.Set();
    }));
    // Waiting for the event makes sure selfJoin is written before it is read. The refused join
    // inside the worker must leave the thread joinable from here.
    ASSERT_TRUE(done.Wait(5000));
    EXPECT_EQ(selfJoin.load(), 0);
    EXPECT_TRUE(t.Join());
    EXPECT_FALSE(t.IsRunning());
}

TEST(ExceptionGuard, TurnsExceptionsIntoFailure) {
    EXPECT_EQ(GuardedCall<int>(-1, [] { return 5; }), 5);
    EXPECT_EQ(GuardedCall<int>(-1, []() -> int { throw std::runtime_error("x"); }), -1);
    EXPECT_FALSE(GuardedRun([] { throw 1; }));
}

TEST(DebugOutput, CaptureHookSeesTexts) {
    std::string seen;
    SetDebugCaptureHook([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &seen);
    OutputDebugText("hello");
    // The hook holds a pointer to the local string, so it must be off before the test returns.
    SetDebugCaptureHook(nullptr, nullptr);
    OutputDebugText("unseen");
    EXPECT_EQ(seen, "hello");
}
