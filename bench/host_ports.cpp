// What a host sees of whole ports, measured through the shared library the
// way a host loads it, each beside libavcodec doing the same work in the same
// run:
//   play_latency QL_PLAY_Play to the first picture (after a first port), and
//                one QL_PLAY_Stop of a playing port, against a thread that
//                opens a decoder and decodes the first picture;
//   window_cpu   CPU of N ports drawing into windows against N ports that
//                only hand pictures to the decode callback, on the test
//                scene (rate 0) and on a camera scene at 2 Mb/s;
//   decode_path  a whole recording decoded through the exports as fast as
//                the port goes (the decode callback takes pictures and sound,
//                so no clock paces them) against libavcodec decoding its
//                pictures in one thread.
// Counters ending in _over_peer (or _ratio) are ours over theirs. Memory per
// port is bench_host_memory's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host_common.h"
#include "peer_timing.h"
#include "qlplayer.h"
#include "qlplayer_host.h"
#include "support/sample_recording.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One recording per size and bit rate (0: the test scene), written once to
// a file the ports open and removed at exit.
struct Recording {
    SampleRecording rec;
    std::string path;
    ~Recording() { std::remove(path.c_str()); }
};

const Recording& RecordingOf(int w, int h, int bitRate = 0) {
    static std::map<std::tuple<int, int, int>, Recording> made;
    auto it = made.find({w, h, bitRate});
    if (it != made.end())
        return it->second;
    SampleRecordingParams p;
    p.width = w;
    p.height = h;
    p.frames = 250;  // 10 s: every measurement ends before the file does
    p.audio = false;
    p.bitRate = bitRate;
    auto& r = made[{w, h, bitRate}];
    r.rec = SampleRecording::MakeFd(p);
    r.path = "/tmp/qlplayer_bench_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(bitRate) +
             "_" + std::to_string(getpid()) + ".fd";
    FILE* f = std::fopen(r.path.c_str(), "wb");
    std::fwrite(r.rec.bytes.data(), 1, r.rec.bytes.size(), f);
    std::fclose(f);
    return r;
}

// Ports 1..n playing the recording, each into a headless window of its own
// (or, without windows, to the decode callback only).
struct Ports {
    Ports(const Recording& r, int n, bool windows) : count(n) {
        for (int i = 1; i <= n; ++i) {
            g_shown[i] = 0;
            HWND w = windows ? QLW_CreateWindow(r.rec.params.width / 2, r.rec.params.height / 2, FALSE, FALSE)
                             : nullptr;
            wins.push_back(w);
            QL_PLAY_OpenFile(i, r.path.c_str());
            // A port keeps its callbacks from one run to the next.
            if (windows) {
                QL_PLAY_SetDecCallBackEx(i, nullptr, nullptr);
                QL_PLAY_SetDisplayCallBack(i, OnDisplay, nullptr);
            } else {
                // Pictures only: the port keeps its clock and paces them.
                QL_PLAY_SetDisplayCallBack(i, nullptr, nullptr);
                QL_PLAY_SetDecCallBackEx(i, OnDecoded, nullptr);
                QL_PLAY_SetDecCBStream(i, QL_DECCB_VIDEO);
            }
            QL_PLAY_Play(i, w);
        }
    }
    ~Ports() {
        for (int i = 1; i <= count; ++i) {
            QL_PLAY_Stop(i);
            QL_PLAY_CloseFile(i);
            if (wins[size_t(i - 1)])
                QLW_DestroyWindow(wins[size_t(i - 1)]);
        }
    }
    int count;
    std::vector<HWND> wins;
};

// The peer: n libavcodec decoders, each fed the first units of the recording.
bench::PeerDecoders Peer(const Recording& r, int n, size_t units = 25) {
    return bench::PeerDecoders(n, std::min(units, r.rec.video.units.size()),
                               [&](size_t u) -> const std::vector<uint8_t>& { return r.rec.video.units[u].bytes; });
}

// Loads the decoder modules and libavcodec's tables once, so that no
// measurement pays for what the first port of a process pays.
void WarmUp(const Recording& r) {
    static bool done = false;
    if (done)
        return;
    done = true;
    {
        Ports one(r, 1, true);
        WaitShown(1, 10);
    }
    auto peer = Peer(r, 1);
}

void BM_PlayLatency(benchmark::State& state) {
    const Recording& r = RecordingOf(704, 576);
    WarmUp(r);
    std::vector<double> play, stop, peer;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            constexpr int kPort = 1;
            g_shown[kPort] = 0;
            HWND win = QLW_CreateWindow(352, 288, FALSE, FALSE);
            QL_PLAY_OpenFile(kPort, r.path.c_str());
            QL_PLAY_SetDisplayCallBack(kPort, OnDisplay, nullptr);
            auto t0 = Clock::now();
            QL_PLAY_Play(kPort, win);
            WaitShown(kPort, 1);
            play.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            WaitShown(kPort, 25);  // playing normally
            t0 = Clock::now();
            QL_PLAY_Stop(kPort);
            stop.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            QL_PLAY_CloseFile(kPort);
            QLW_DestroyWindow(win);

            t0 = Clock::now();
            std::thread([&] { Peer(r, 1, 1); }).join();  // opens, then decodes the first picture
            peer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    state.counters["play_to_picture_ms"] = Median(play);
    state.counters["stop_ms"] = Median(stop);
    state.counters["peer_open_and_picture_ms"] = Median(peer);
    state.counters["play_over_peer"] = Median(peer) > 0 ? Median(play) / Median(peer) : 0;
}

// Alternating rounds, medians: the machine's other load falls on both, and
// each goes first in every other round. Each run gives the cores it used,
// which the rounds take as its figure; the ratio's spread is that of each
// round's pair of runs.
void BM_WindowCpu(benchmark::State& state) {
    const int n = int(state.range(0));
    const Recording& r = RecordingOf(704, 576, int(state.range(1)));
    WarmUp(RecordingOf(704, 576));
    constexpr double kSeconds = 2.0;
    double windowPictures = 0, callbackPictures = 0;  // a second, all ports, last round
    auto run = [&](bool toWindows) {
        Ports ports(r, n, toWindows);
        for (int i = 1; i <= n; ++i)
            WaitShown(i, 1);
        // Steady playing: the queues have filled to their pacing level.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int shown0 = 0, shown1 = 0;
        for (int i = 1; i <= n; ++i)
            shown0 += g_shown[i].load();
        const double c0 = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        const double cores = (CpuSeconds() - c0) / kSeconds;
        for (int i = 1; i <= n; ++i)
            shown1 += g_shown[i].load();
        (toWindows ? windowPictures : callbackPictures) = (shown1 - shown0) / kSeconds;
        return cores;
    };
    bench::Alternation<2> rounds;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            const auto cores = rounds.Round([&] { return run(true); }, [&] { return run(false); });
            if (cores[1] > 0)
                ratios.push_back(cores[0] / cores[1]);
        }
    }
    state.counters["window_cores"] = rounds.Seconds(0);
    state.counters["callback_cores"] = rounds.Seconds(1);
    state.counters["window_over_callback_ratio"] = rounds.Ratio(0, 1);
    if (!ratios.empty()) {
        state.counters["round_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["round_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
    state.counters["window_pictures_per_s"] = windowPictures;
    state.counters["callback_pictures_per_s"] = callbackPictures;
}

std::atomic<bool> g_ended{false};
void QL_CALL OnFileEnd(LONG, void*) { g_ended = true; }

void BM_DecodePath(benchmark::State& state) {
    const Recording& r = RecordingOf(704, 576);
    WarmUp(r);
    constexpr int kPort = 2;
    int decoded = 0;
    bench::Alternation<2> rounds;
    // Open, stop and close are no part of the decode.
    auto ours = [&] {
        g_shown[kPort] = 0;
        g_ended = false;
        QL_PLAY_OpenFile(kPort, r.path.c_str());
        QL_PLAY_SetDecCallBackEx(kPort, OnDecoded, nullptr);
        QL_PLAY_SetFileEndCallBack(kPort, OnFileEnd, nullptr);
        const auto t0 = Clock::now();
        QL_PLAY_Play(kPort, nullptr);
        WaitShown(kPort, int(r.rec.video.units.size()), 60000);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        decoded = g_shown[kPort].load();
        QL_PLAY_Stop(kPort);
        QL_PLAY_CloseFile(kPort);
        return seconds;
    };
    auto peer = [&] {
        const auto t0 = Clock::now();
        auto one = Peer(r, 1, r.rec.video.units.size());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state)
        for (int round = 0; round < 5; ++round)
            rounds.Round(ours, peer);
    state.counters["pictures"] = decoded;
    state.counters["ours_s"] = rounds.Seconds(0);
    state.counters["peer_s"] = rounds.Seconds(1);
    state.counters["time_over_peer"] = rounds.Ratio(0, 1);
}

}  // namespace

BENCHMARK(BM_DecodePath)->Name("decode_path")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayLatency)->Name("play_latency")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowCpu)
    ->Name("window_cpu")
    ->Args({16, 0})
    ->Args({16, 2000000})
    ->Args({100, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
