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
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alsa_wave_sink.h"
#include "callbacks/wait_until.h"
#include "f264_decoder.h"
#include "module_loader.h"
#include "null_wave_sink.h"
#include "own_module.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/alsa_config.h"
#include "support/library_copy.h"
#include "support/sample_containers.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "wave_out_system.h"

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
    BOOL (*playSoundShare)(LONG);
    BOOL (*fast)(LONG);
    BOOL (*slow)(LONG);
    BOOL (*setDisplayBuf)(LONG, DWORD);
    DWORD (*playedFrames)(LONG);
    HWND (*createWindow)(LONG, LONG, BOOL, BOOL);

    explicit Exports(LibraryCopy& lib)
        : openFile(lib.Get<decltype(openFile)>("QL_PLAY_OpenFile")), play(lib.Get<decltype(play)>("QL_PLAY_Play")),
          playSound(lib.Get<decltype(playSound)>("QL_PLAY_PlaySound")),
          playSoundShare(lib.Get<decltype(playSoundShare)>("QL_PLAY_PlaySoundShare")),
          fast(lib.Get<decltype(fast)>("QL_PLAY_Fast")), slow(lib.Get<decltype(slow)>("QL_PLAY_Slow")),
          setDisplayBuf(lib.Get<decltype(setDisplayBuf)>("QL_PLAY_SetDisplayBuf")),
          playedFrames(lib.Get<decltype(playedFrames)>("QL_PLAY_GetPlayedFrames")),
          createWindow(lib.Get<decltype(createWindow)>("QLW_CreateWindow")) {}
    bool Complete() const {
        return openFile && play && playSound && playSoundShare && fast && slow && setDisplayBuf && playedFrames &&
               createWindow;
    }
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

    // Cycles of loading a copy, starting its ports and unloading it at once
    // or up to 9.5 ms later, so that the unload meets every step of the
    // starting. They run in a child process (prepared by inChild) that is
    // given a generous time, so a hang fails the test instead of blocking
    // the run.
    void UnloadCyclesInChild(const std::function<void()>& inChild, const std::function<void(Exports&)>& start) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            inChild();
            for (int cycle = 0; cycle < kCycles && !::testing::Test::HasFailure(); ++cycle) {
                SCOPED_TRACE(cycle);
                LibraryCopy lib(dir, "libqlplayer.so");
                Exports x(lib);
                if (!x.Complete())
                    std::_Exit(4);
                start(x);
                std::this_thread::sleep_for(std::chrono::microseconds(cycle % 20 * 500));
                lib.Close();
                EXPECT_FALSE(lib.StillLoaded());
            }
            std::fflush(stdout);  // what failed in the child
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
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    static constexpr LONG kPorts[] = {1, 2, 16, 99};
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
// holds while the copy stops its ports.
TEST_F(UnloadWhilePlaying, UnloadingWhileDecodersOpenNeverHangs) {
    const SampleMedia mpeg4 = MakeSampleMedia(SampleContainer::kKqav, SmallRecordingParams(50, true),
                                              {SampleCodec::kMpeg4});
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
    UnloadCyclesInChild([] {},
                        [&](Exports& x) {
                            for (int i = 0; i < 4; ++i) {
                                EXPECT_EQ(x.openFile(kPorts[i], files[i].c_str()), 1);
                                EXPECT_EQ(x.play(kPorts[i], nullptr), 1);
                            }
                        });
}

// The same with the sound of every port on and QLPLAYER_AUDIO unset, as
// hosts run: at its first sound frame each play thread opens its device
// again for the decoded 16-bit sound. Without a card and with a device that
// opens.
TEST_F(UnloadWhilePlaying, UnloadingWhileSoundDevicesOpenNeverHangs) {
    const auto unsetAudio = [] { unsetenv("QLPLAYER_AUDIO"); };
    const auto playWithSound = [&](Exports& x) {
        for (LONG port : kPorts) {
            EXPECT_EQ(x.openFile(port, file.c_str()), 1);
            EXPECT_EQ(x.play(port, nullptr), 1);
            EXPECT_EQ(x.playSoundShare(port), 1);
        }
    };
    const struct {
        const char* name;
        const char* config;
    } cases[] = {{"no card", AlsaConfig::kNoCard}, {"a device that opens", AlsaConfig::kNullDevice}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlsaConfig alsa(c.config);
        // A child that failed would leave the next one failed from its start.
        ASSERT_NO_FATAL_FAILURE(UnloadCyclesInChild(unsetAudio, playWithSound));
    }
}

namespace {
// Runs body in a child process, since what it does lasts for the process,
// and gives its answer.
bool InChild(const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0)
        std::_Exit(body() ? 0 : 3);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

// Once the unload has begun no module is loaded (the unloading thread holds
// the loader), in a process of its own each, since both are for good.
TEST(ModulesAtUnload, NothingIsLoadedOnceTheUnloadHasBegun) {
    for (const bool unloading : {false, true}) {
        SCOPED_TRACE(unloading ? "unloading" : "loaded");
        EXPECT_TRUE(InChild([&] {
            OwnModule::SetPathForTest(std::string(QL_TEST_MODULE_DIR) + "/libqlplayer.so");
            F264Decoder::ForgetModuleForTest();
            if (unloading)
                ModuleLoader::BeginUnload();
            F264Decoder decoder;
            const bool opened = decoder.Open() == 0;
            const bool resolved = ModuleLoader::Load(F264Decoder::kModuleFile) != nullptr;
            return opened == !unloading && resolved == !unloading;
        }));
    }
}

// Nor is an ALSA device opened, which would ask the loader too: the sound
// goes to null, although the device opens.
TEST(ModulesAtUnload, NoAlsaDeviceOpensOnceTheUnloadHasBegun) {
    AlsaConfig alsa(AlsaConfig::kNullDevice);
    for (const bool unloading : {false, true}) {
        SCOPED_TRACE(unloading ? "unloading" : "loaded");
        EXPECT_TRUE(InChild([&] {
            setenv("QLPLAYER_AUDIO", "alsa", 1);
            if (unloading)
                ModuleLoader::BeginUnload();
            MMRESULT error = MMSYSERR_ERROR;
            const std::unique_ptr<WaveSink> sink = WaveOutSystem::Instance().MakeSink(PcmFormat(1, 8000, 16), &error);
            const bool alsaSink = dynamic_cast<AlsaWaveSink*>(sink.get()) != nullptr;
            const bool nullSink = dynamic_cast<NullWaveSink*>(sink.get()) != nullptr;
            return error == MMSYSERR_NOERROR && alsaSink == !unloading && nullSink == unloading;
        }));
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
