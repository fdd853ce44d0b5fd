// Unloading copies of the library while their ports play, draw, sound and
// change speed: every library thread stops before anything it uses goes, and
// none is left running in the unloaded code.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <thread>

#include "callbacks/wait_until.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/library_copy.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

namespace {
// ThreadSanitizer slows every cycle tenfold and more: there the cycles find
// races, the full count runs in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr int kCycles = 10, kRounds = 4;
#else
constexpr int kCycles = 200, kRounds = 20;
#endif

int ThreadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

struct Exports {
    BOOL (*openFile)(LONG, const char*);
    BOOL (*play)(LONG, HWND);
    BOOL (*playSound)(LONG);
    BOOL (*fast)(LONG);
    BOOL (*slow)(LONG);
    BOOL (*setDisplayBuf)(LONG, DWORD);
    DWORD (*playedFrames)(LONG);
    HWND (*createWindow)(LONG, LONG, BOOL, BOOL);

    explicit Exports(LibraryCopy& lib)
        : openFile(lib.Get<decltype(openFile)>("QL_PLAY_OpenFile")),
          play(lib.Get<decltype(play)>("QL_PLAY_Play")),
          playSound(lib.Get<decltype(playSound)>("QL_PLAY_PlaySound")),
          fast(lib.Get<decltype(fast)>("QL_PLAY_Fast")),
          slow(lib.Get<decltype(slow)>("QL_PLAY_Slow")),
          setDisplayBuf(lib.Get<decltype(setDisplayBuf)>("QL_PLAY_SetDisplayBuf")),
          playedFrames(lib.Get<decltype(playedFrames)>("QL_PLAY_GetPlayedFrames")),
          createWindow(lib.Get<decltype(createWindow)>("QLW_CreateWindow")) {}
    bool Complete() const { return openFile && play && playSound && fast && slow && setDisplayBuf && playedFrames && createWindow; }
};
}  // namespace

class UnloadWhilePlaying : public ::testing::Test {
protected:
    void SetUp() override {
        SampleRecordingParams params;
        params.width = 176;
        params.height = 144;
        params.frames = 250;
        SampleRecording rec = SampleRecording::MakeFd(params);
        file = dir.Write("rec.fd", std::string(reinterpret_cast<const char*>(rec.bytes.data()), rec.bytes.size()));
        ASSERT_TRUE(CopyFile(std::string(QL_TEST_MODULE_DIR) + "/libf264.so", dir.File("libf264.so")));
    }

    // Four ports of the copy play; two draw into windows (DirectDraw, then
    // GDI when it fails), two play to callbacks only, one plays its sound.
    // Once each has shown a picture, each gets a new speed, which makes its
    // clock set its timer again from its own callback, the moment the
    // unload begins.
    void PlayFourPorts(LibraryCopy& lib, int cycle) {
        Exports x(lib);
        ASSERT_TRUE(x.Complete());
        constexpr LONG kPorts[] = {1, 2, 16, 99};
        for (LONG port : kPorts) {
            ASSERT_EQ(x.openFile(port, file.c_str()), 1);
            ASSERT_EQ(x.setDisplayBuf(port, 6), 1);  // fewer picture blocks to make per cycle
            HWND wnd = port % 2 ? x.createWindow(176, 144, 0, 0) : nullptr;
            ASSERT_EQ(x.play(port, wnd), 1);
        }
        ASSERT_EQ(x.playSound(kPorts[0]), 1);
        for (LONG port : kPorts)
            ASSERT_TRUE(WaitUntil([&] { return x.playedFrames(port) > 0; }));
        for (LONG port : kPorts)
            ASSERT_EQ(cycle % 2 ? x.fast(port) : x.slow(port), 1);
    }

    TempDir dir;
    std::string file;
};

TEST_F(UnloadWhilePlaying, UnloadingIsCleanCycleAfterCycle) {
    // A sanitizer's runtime starts a thread of its own with the process's
    // first thread: it is there before the count.
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        LibraryCopy lib(dir, "libqlplayer.so");
        ASSERT_NO_FATAL_FAILURE(PlayFourPorts(lib, cycle));
        lib.Close();
        ASSERT_FALSE(lib.StillLoaded());
        // No thread of the copy outlives it.
        ASSERT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, std::chrono::seconds(5)))
            << ThreadCount() << " threads, " << threadsBefore << " before";
    }
}

TEST_F(UnloadWhilePlaying, EndingTheProcessIsClean) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            LibraryCopy lib(dir, "libqlplayer.so");
            PlayFourPorts(lib, round);
            // The process ends with the copy loaded and its ports playing.
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
}
