// The memory a host sees of whole ports, through the shared library as a
// host loads it:
//   port_memory/W/H/N  resident memory per playing port: N ports playing a
//                      2 Mb/s camera stream of W x H into headless windows of
//                      half its size, against the heap that one libavcodec
//                      decoder per port holds after a second of the same
//                      stream; three rounds of each, alternating, medians;
//   close_rounds       the process's resident memory before the first and
//                      after each of five rounds that open all 101 ports on
//                      recordings of several formats, play them into windows,
//                      to the decode callback and with sound, and close them
//                      all: what stays once no port is open.
// Counters ending in _over_peer are ours over theirs.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_common.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/sample_containers.h"

namespace {

using namespace bench;

// Sound plays to nowhere, whatever card the machine has.
const bool g_nullSound = setenv("QLPLAYER_AUDIO", "null", 0) == 0;

double ResidentMb() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the heap holds (in use, mapped chunks included): the peer's decoders
// are counted by this, since their memory may come from pages the process
// already has resident.
double HeapHeldMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

enum class Output { kWindow, kDecodeCallback, kWindowAndSound };

struct Planned {
    SampleContainer container;
    SampleRecordingParams params;
    SampleVideo video;
    Output out;
};

SampleRecordingParams CameraParams(int w, int h, bool audio) {
    SampleRecordingParams p;
    p.width = w;
    p.height = h;
    p.frames = 250;  // 10 s: every measurement ends before the file does
    p.audio = audio;
    p.bitRate = 2000000;
    return p;
}

// The camera recordings measured per port, then the mixed ones of the close
// rounds.
constexpr size_t kCameraD1 = 0, kCamera1080 = 1, kFirstMixed = 2;
const std::vector<Planned>& Plan() {
    static const std::vector<Planned> plan = [] {
        SampleRecordingParams quality = CameraParams(352, 288, true);
        quality.bitRate = 0;
        return std::vector<Planned>{
            {SampleContainer::kFd, CameraParams(704, 576, false), {}, Output::kWindow},
            {SampleContainer::kFd, CameraParams(1920, 1080, false), {}, Output::kWindow},
            {SampleContainer::kFd, CameraParams(704, 576, true), {}, Output::kWindow},
            {SampleContainer::kKqav, quality, SampleVideo(SampleCodec::kMpeg4), Output::kWindow},
            {SampleContainer::kPs, CameraParams(352, 288, true), {}, Output::kWindowAndSound},
            {SampleContainer::kAvi, CameraParams(352, 288, true), {}, Output::kDecodeCallback},
            {SampleContainer::kEd, quality, SampleVideo(SampleCodec::kSvac), Output::kWindow},
            {SampleContainer::kKqav, CameraParams(704, 576, true), {}, Output::kWindowAndSound},
            {SampleContainer::kFd, CameraParams(352, 288, true), {}, Output::kDecodeCallback},
        };
    }();
    return plan;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

// Each planned recording in a file, and its coded pictures (for the peer)
// beside it: a 4-byte length, then the bytes. They are made in a child
// process: encoding frees large blocks, after which the allocator keeps more
// of what is freed, and a host plays files made elsewhere.
struct Files {
    Files() {
        for (size_t i = 0; i < Plan().size(); ++i)
            paths.push_back("/tmp/qlplayer_bench_memory_" + std::to_string(getpid()) + "_" + std::to_string(i));
        const pid_t child = fork();
        if (child == 0) {
            for (size_t i = 0; i < Plan().size(); ++i) {
                const Planned& p = Plan()[i];
                const SampleMedia media = MakeSampleMedia(p.container, p.params, p.video);
                WriteAll(paths[i], media.bytes);
                std::vector<uint8_t> units;
                for (const H264AccessUnit& u : media.video.units) {
                    const uint32_t n = uint32_t(u.bytes.size());
                    const auto* len = reinterpret_cast<const uint8_t*>(&n);
                    units.insert(units.end(), len, len + 4);
                    units.insert(units.end(), u.bytes.begin(), u.bytes.end());
                }
                WriteAll(paths[i] + ".units", units);
            }
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::abort();
    }
    ~Files() {
        for (const std::string& p : paths) {
            std::remove(p.c_str());
            std::remove((p + ".units").c_str());
        }
    }
    static const Files& Get() {
        static const Files files;
        return files;
    }
    std::vector<std::string> paths;
};

struct Recording {
    std::string path;
    std::vector<std::vector<uint8_t>> units;
};

const Recording& CameraRecording(size_t which) {
    static std::vector<std::unique_ptr<Recording>> read(kFirstMixed);
    if (!read[which]) {
        read[which] = std::make_unique<Recording>();
        read[which]->path = Files::Get().paths[which];
        std::ifstream in(read[which]->path + ".units", std::ios::binary);
        uint32_t n = 0;
        while (in.read(reinterpret_cast<char*>(&n), 4)) {
            std::vector<uint8_t> unit(n);
            in.read(reinterpret_cast<char*>(unit.data()), n);
            read[which]->units.push_back(std::move(unit));
        }
    }
    return *read[which];
}

// One port playing a file: into a headless window of half the picture's
// size, with or without sound, or to the decode callback only.
struct PlayingPort {
    PlayingPort(int port, const std::string& path, int w, int h, Output out) : nPort(port) {
        g_shown[port] = 0;
        if (out != Output::kDecodeCallback)
            win = QLW_CreateWindow(w / 2, h / 2, FALSE, FALSE);
        QL_PLAY_OpenFile(port, path.c_str());
        // A port keeps its callbacks from one run to the next.
        if (out == Output::kDecodeCallback) {
            QL_PLAY_SetDisplayCallBack(port, nullptr, nullptr);
            QL_PLAY_SetDecCallBackEx(port, OnDecoded, nullptr);
            QL_PLAY_SetDecCBStream(port, QL_DECCB_VIDEO);
        } else {
            QL_PLAY_SetDecCallBackEx(port, nullptr, nullptr);
            QL_PLAY_SetDisplayCallBack(port, OnDisplay, nullptr);
        }
        QL_PLAY_Play(port, win);
        if (out == Output::kWindowAndSound)
            QL_PLAY_PlaySoundShare(port);
    }
    ~PlayingPort() {
        QL_PLAY_Stop(nPort);
        QL_PLAY_CloseFile(nPort);
        if (win)
            QLW_DestroyWindow(win);
    }
    PlayingPort(const PlayingPort&) = delete;
    PlayingPort& operator=(const PlayingPort&) = delete;
    int nPort;
    HWND win = nullptr;
};

// The peer: n libavcodec decoders, each fed a second of the recording.
PeerDecoders Peer(const Recording& r, int n) {
    return PeerDecoders(n, std::min<size_t>(25, r.units.size()),
                        [&](size_t u) -> const std::vector<uint8_t>& { return r.units[u]; });
}

void BM_PortMemory(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), n = int(state.range(2));
    const Recording& r = CameraRecording(w == 704 ? kCameraD1 : kCamera1080);
    {
        // The modules and libavcodec's tables, loaded once, are no port's.
        PlayingPort one(1, r.path, w, h, Output::kWindow);
        WaitShown(1, 10);
        auto peer = Peer(r, 1);
    }
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // The peer first, kept while ours is measured on top of it, so
            // that neither lands in memory the other has just given back.
            malloc_trim(0);
            const double heap = HeapHeldMb();
            auto peer = Peer(r, n);
            theirs.push_back((HeapHeldMb() - heap) / n);
            const double before = ResidentMb();
            std::vector<std::unique_ptr<PlayingPort>> ports;
            for (int i = 1; i <= n; ++i)
                ports.push_back(std::make_unique<PlayingPort>(i, r.path, w, h, Output::kWindow));
            for (int i = 1; i <= n; ++i)
                WaitShown(i, 1);
            // The queues at their pacing level, the windows drawn.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            ours.push_back((ResidentMb() - before) / n);
        }
    }
    const double o = Median(ours), t = Median(theirs);
    state.counters["MB_per_port"] = o;
    state.counters["peer_MB"] = t;
    state.counters["MB_over_peer"] = t > 0 ? o / t : 0;
}

void BM_CloseRounds(benchmark::State& state) {
    const Files& files = Files::Get();
    const size_t kinds = Plan().size() - kFirstMixed;
    std::vector<double> closed;
    double before = 0, playing = 0;
    for (auto _ : state) {
        before = ResidentMb();
        for (int round = 0; round < 5; ++round) {
            {
                std::vector<std::unique_ptr<PlayingPort>> ports;
                for (int i = 0; i < QL_PORT_COUNT; ++i) {
                    // Port 100's stream input starts as FD: it takes an FD one.
                    const size_t k = kFirstMixed + (i == QL_PORT_COUNT - 1 ? 0 : size_t(i) % kinds);
                    const Planned& p = Plan()[k];
                    ports.push_back(
                        std::make_unique<PlayingPort>(i, files.paths[k], p.params.width, p.params.height, p.out));
                }
                for (int i = 0; i < QL_PORT_COUNT; ++i)
                    WaitShown(i, 10);
                playing = ResidentMb();
            }
            closed.push_back(ResidentMb());
        }
    }
    state.counters["before_MB"] = before;
    state.counters["playing_MB"] = playing;
    for (size_t i = 0; i < closed.size(); ++i)
        state.counters["closed_" + std::to_string(i + 1) + "_MB"] = closed[i];
}

}  // namespace

// The rounds first: they measure what stays in a process that has played
// nothing yet, as the host of a recorder's client starts.
BENCHMARK(BM_CloseRounds)->Name("close_rounds")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortMemory)
    ->Name("port_memory")
    ->Args({704, 576, 1})
    ->Args({704, 576, 10})
    ->Args({1920, 1080, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
