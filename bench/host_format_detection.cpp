// Recognising the format of a pushed stream, through the shared library the
// way a host loads it, beside memcpy of the same bytes in the same run
// (alternating rounds, medians: bench::Alternation):
//   per_open/<format>  a stream port told to recognise its format again
//                      (QL_PLAY_ResetSourceBuffer, as a new stream is) and
//                      handed the stream's first three 64 KiB blocks, until
//                      the play thread has taken the second one, so the
//                      first block's detection and parsing are behind it
//                      (round_cpu_us, the process's CPU time: the play thread
//                      never rests, and the host waits asleep); the same with
//                      the format kept (QL_PLAY_ResetBuffer of the source:
//                      known_format_round_cpu_us); per_open_us is the median
//                      of the two rounds' differences: what detection costs.
//                      Pictures are not decoded (QL_PLAY_InputAudioData).
//   unknown_bytes      64 MiB of bytes of no known format pushed through a
//                      playing stream port until its ring is empty: every
//                      block runs detection and is dropped.
//   file_open/<format> QL_PLAY_OpenFile and QL_PLAY_CloseFile of a 4 MiB
//                      recording (in /tmp, removed at exit), whose first
//                      2 MiB the open reads and detects: a program stream
//                      (no file format: every byte is examined) and FD.
// Counters: ours and memcpy's figures; memcpy_time_over_ours is our speed
// as a share of memcpy's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peer_timing.h"
#include "qlplayer.h"
#include "support/sample_containers.h"

namespace {

using bench::Median;
constexpr int kPort = 3;
constexpr size_t kBlock = 65536;  // what the play thread reads at a time
constexpr int kTurn = 50;         // rounds of one kind in a turn

// A copy that no elision takes away: the destination is read back.
volatile uint8_t g_sink;
void Copy(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst) {
    std::memcpy(dst.data(), src.data(), src.size());
    g_sink = dst[dst.size() / 2];
}

// A stream port that plays, without a window and without pictures decoded.
struct StreamPort {
    explicit StreamPort(DWORD ring) {
        QL_PLAY_OpenStream(kPort, nullptr, 0, ring);
        QL_PLAY_Play(kPort, nullptr);
    }
    ~StreamPort() {
        QL_PLAY_Stop(kPort);
        QL_PLAY_CloseStream(kPort);
    }
    // Pushes all of the bytes, offering again whatever the ring has no room for.
    static void Push(const uint8_t* p, size_t n, size_t piece) {
        for (size_t at = 0; at < n;) {
            const size_t len = std::min(piece, n - at);
            if (QL_PLAY_InputAudioData(kPort, const_cast<BYTE*>(p + at), DWORD(len)))
                at += len;
            else
                std::this_thread::yield();
        }
    }
    static void WaitTaken() {
        while (QL_PLAY_GetSourceBufferRemain(kPort) > 0)
            std::this_thread::yield();
    }
};

std::vector<uint8_t> FirstBlocks(SampleContainer c) {
    SampleRecordingParams p;
    p.width = 704;
    p.height = 576;
    p.frames = 125;
    p.audio = false;  // nothing waits for room in a sound queue
    std::vector<uint8_t> b = WriteSampleContainer(c, p);
    if (b.size() < 3 * kBlock)
        throw std::runtime_error("the stream is shorter than three blocks");
    b.resize(3 * kBlock);
    return b;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The process's CPU time per round of `rounds`: the ring emptied by
// `reset`, three blocks pushed, until the play thread has taken the first
// two (the third keeps it reading while the next reset comes, so it never
// rests on an empty ring). The host waits asleep; after the last round it
// waits for the play thread to finish, so that all of the rounds' work and
// nothing else falls in the time.
double CpuPerRound(const std::vector<uint8_t>& bytes, BOOL (*reset)(), int rounds) {
    const double c0 = CpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        reset();
        StreamPort::Push(bytes.data(), bytes.size(), bytes.size());
        while (QL_PLAY_GetSourceBufferRemain(kPort) > bytes.size() - 2 * kBlock)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    while (QL_PLAY_GetSourceBufferRemain(kPort) > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return (CpuSeconds() - c0) / rounds;
}

BOOL Redetect() { return QL_PLAY_ResetSourceBuffer(kPort); }
BOOL KeepFormat() { return QL_PLAY_ResetBuffer(kPort, QL_BUF_VIDEO_SRC); }

void BM_PerOpen(benchmark::State& state) {
    const SampleContainer containers[] = {SampleContainer::kKqav, SampleContainer::kPs, SampleContainer::kFd,
                                          SampleContainer::kEd, SampleContainer::kAvi};
    const std::vector<uint8_t> bytes = FirstBlocks(containers[state.range(0)]);
    const std::vector<uint8_t> block(bytes.begin(), bytes.begin() + std::ptrdiff_t(kBlock));
    std::vector<uint8_t> copy(block.size());
    StreamPort port(4 * 1024 * 1024);
    auto redetect = [&] { return CpuPerRound(bytes, &Redetect, kTurn); };
    auto keep = [&] { return CpuPerRound(bytes, &KeepFormat, kTurn); };
    auto memcpyBlock = [&] { Copy(block, copy); };
    bench::Alternation<3> rounds;
    rounds.WarmUp(redetect, keep, memcpyBlock);  // the first rounds pay for the decoders' first use
    std::vector<double> detect;
    for (auto _ : state) {
        const auto took = rounds.Round(redetect, keep, memcpyBlock);
        detect.push_back(took[0] - took[1]);
        state.SetIterationTime(took[0]);
    }
    state.counters["per_open_us"] = Median(detect) * 1e6;
    state.counters["round_cpu_us"] = rounds.Seconds(0) * 1e6;
    state.counters["known_format_round_cpu_us"] = rounds.Seconds(1) * 1e6;
    state.counters["memcpy_us"] = rounds.Seconds(2) * 1e6;
}

// Bytes of no format: a pseudo-random sequence (every byte value as often).
std::vector<uint8_t> UnknownBytes(size_t n) {
    std::vector<uint8_t> b(n);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint8_t& v : b) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = uint8_t(x >> 24);
    }
    return b;
}

void BM_UnknownBytes(benchmark::State& state) {
    constexpr size_t kTotal = 64u << 20;
    const std::vector<uint8_t> bytes = UnknownBytes(kTotal);
    std::vector<uint8_t> copy(kTotal, 1);
    StreamPort port(8 * 1024 * 1024);
    const auto rounds = bench::AlternateRounds(
        state,
        [&] {
            StreamPort::Push(bytes.data(), bytes.size(), 1 << 20);
            StreamPort::WaitTaken();
        },
        [&] { Copy(bytes, copy); });
    const double mb = double(kTotal) / 1e6;
    state.counters["ours_MB_per_s"] = mb / rounds.Seconds(0);
    state.counters["memcpy_MB_per_s"] = mb / rounds.Seconds(1);
    state.counters["memcpy_time_over_ours"] = rounds.Ratio(1, 0);
}

std::string FilePath(int k) {
    return "/tmp/qlplayer_bench_detect_" + std::to_string(getpid()) + "_" + std::to_string(k);
}

struct RemoveFiles {
    ~RemoveFiles() {
        for (int k = 0; k < 2; ++k)
            std::remove(FilePath(k).c_str());
    }
} g_removeFiles;

void BM_FileOpen(benchmark::State& state) {
    const SampleContainer containers[] = {SampleContainer::kPs, SampleContainer::kFd};
    const int k = int(state.range(0));
    SampleRecordingParams p;
    p.width = 704;
    p.height = 576;
    p.frames = 125;
    const std::vector<uint8_t> one = WriteSampleContainer(containers[k], p);
    std::vector<uint8_t> bytes;
    while (bytes.size() < (4u << 20))
        bytes.insert(bytes.end(), one.begin(), one.end());
    const std::string path = FilePath(k);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + (2 << 20));
    std::vector<uint8_t> copy(head.size());
    const auto rounds = bench::AlternateRounds(
        state,
        [&] {
            QL_PLAY_OpenFile(kPort, path.c_str());
            QL_PLAY_CloseFile(kPort);
        },
        [&] { Copy(head, copy); });
    state.counters["ours_ms"] = rounds.Seconds(0) * 1e3;
    state.counters["memcpy_of_the_head_ms"] = rounds.Seconds(1) * 1e3;
}

}  // namespace

BENCHMARK(BM_PerOpen)
    ->Name("per_open")
    ->ArgName("kqav_ps_fd_ed_avi")
    ->DenseRange(0, 4)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileOpen)
    ->Name("file_open")
    ->ArgName("ps_fd")
    ->DenseRange(0, 1)
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnknownBytes)->Name("unknown_bytes")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
