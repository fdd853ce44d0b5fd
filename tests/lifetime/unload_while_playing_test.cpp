// Unloading copies of the library while their ports play, draw, sound and
// change speed: every library thread stops before anything it uses goes, and
// none is left running in the unloaded code.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

#include "callbacks/wait_until.h"
#include "f264_decoder.h"
#include "module_loader.h"
#include "own_module.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/library_copy.h"
#include "support/sample_containers.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

// LeakSanitizer's check at exit stops every thread of the process; in a
// child that ends while its ports still play, its tracer now and then
// crashes among the threads ending with it. That child is about the exit,
// not about leaks, which the program's other tests check at their exit.
namespace {
std::atomic<bool> g_noLeakCheckAtExit{false};
}
extern "C" int __lsan_is_turned_off() { return g_noLeakCheckAtExit.load() ? 1 : 0; }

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
        rec = SampleRecording::MakeFd(params);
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
    SampleRecording rec;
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

// Unloaded right after Play, while the play threads open their decoders
// (the first key frame resets the H.264 decoder with its size; MPEG-4 is
// opened too) and the decoder library complains about damaged pictures: no
// thread of the copy may then need the loader, which the unloading thread
// holds while the copy stops its ports. The cycles run in a child process
// that is given a generous time, so a hang fails the test instead of
// blocking the run.
TEST_F(UnloadWhilePlaying, UnloadingWhileDecodersOpenNeverHangs) {
    const SampleMedia mpeg4 =
        MakeSampleMedia(SampleContainer::kKqav, SmallRecordingParams(50, true), {SampleCodec::kMpeg4});
    const std::string mpeg4File = dir.Write("rec.kqav", std::string(mpeg4.bytes.begin(), mpeg4.bytes.end()));
    ASSERT_TRUE(CopyFile(std::string(QL_TEST_MODULE_DIR) + "/libdllmpeg4.so", dir.File("libdllmpeg4.so")));
    // Key frames whose parameter sets are made units of an unknown type:
    // the decoder library complains at the first picture already.
    std::vector<uint8_t> damaged = rec.bytes;
    for (const WrittenFrame& f : rec.frames) {
        if (f.kind != WrittenFrame::kIFrame)
            continue;
        for (size_t i = f.End() - f.payloadSize; i + 3 < f.End(); ++i) {
            const int type = damaged[i + 3] & 0x1F;
            if (damaged[i] == 0 && damaged[i + 1] == 0 && damaged[i + 2] == 1 && (type == 7 || type == 8))
                damaged[i + 3] = 0x7F;
        }
    }
    const std::string damagedFile = dir.Write("damaged.fd", std::string(damaged.begin(), damaged.end()));
    const std::string files[] = {file, damagedFile, mpeg4File, file};
    constexpr LONG kPorts[] = {1, 2, 16, 99};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int cycle = 0; cycle < kCycles && !::testing::Test::HasFailure(); ++cycle) {
            SCOPED_TRACE(cycle);
            LibraryCopy lib(dir, "libqlplayer.so");
            Exports x(lib);
            if (!x.Complete())
                std::_Exit(4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(x.openFile(kPorts[i], files[i].c_str()), 1);
                EXPECT_EQ(x.play(kPorts[i], nullptr), 1);
            }
            // Now, or a little later, so the unload meets every step of the opening.
            std::this_thread::sleep_for(std::chrono::microseconds(cycle % 20 * 500));
            lib.Close();
            EXPECT_FALSE(lib.StillLoaded());
        }
        std::_Exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(240));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the unload hung";
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Once the unload has begun no module is loaded (the unloading thread holds
// the loader), in a process of its own each, since both are for good.
TEST(ModulesAtUnload, NothingIsLoadedOnceTheUnloadHasBegun) {
    for (const bool unloading : {false, true}) {
        SCOPED_TRACE(unloading ? "unloading" : "loaded");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OwnModule::SetPathForTest(std::string(QL_TEST_MODULE_DIR) + "/libqlplayer.so");
            F264Decoder::ForgetModuleForTest();
            if (unloading)
                ModuleLoader::BeginUnload();
            F264Decoder decoder;
            const bool opened = decoder.Open() == 0;
            const bool resolved = ModuleLoader::Load(F264Decoder::kModuleFile) != nullptr;
            std::_Exit(opened == !unloading && resolved == !unloading ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST_F(UnloadWhilePlaying, EndingTheProcessIsClean) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_noLeakCheckAtExit = true;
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
