// MPEG-4 decoding beside libxvidcore alone (one thread, low delay, into a
// picture of the stream's size) on the same units in the same run, rounds of
// ours and the peer's alternating, medians of each:
//   module/W/H/P   the decoding entry of libdllmpeg4.so (found beside the
//                  shared library) over the units, the output layout the
//                  stream's size; P = 1 asks both for deblocking;
//   exports/W/H/P  a KQAV recording of the same units played through the
//                  shared library's exports as a host plays it: the decode
//                  callback and no window, so no clock paces the port; P = 1
//                  is QL_PLAY_SetPicQuality on, so deblocking at D1 (the
//                  library never post-processes larger pictures, nor then
//                  does the peer).
// The stream is camera-like: libavcodec's mpeg4 encoder, simple profile, a
// key frame every second, 2 Mb/s at D1 and 6 Mb/s at 1080p over a moving
// scene with sensor grain. Counters ending in _over_peer are ours over
// theirs, of wall time and of the process's CPU time; below 1 means ahead.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <xvid.h>

#include "mpeg4/mpeg4_api.h"
#include "qlplayer.h"
#include "support/kqav_writer.h"
#include "support/mpeg4_media.h"
#include "support/sample_recording.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One stream per size: its units behind the zero bytes every MPEG-4 reader
// may read past the end, and the same units as a KQAV file.
struct Stream {
    Mpeg4Stream video;
    std::vector<std::vector<uint8_t>> padded;
    std::string path;
    size_t bytes = 0;
};

const Stream& StreamOf(int w, int h) {
    static std::map<std::pair<int, int>, Stream> made;
    auto it = made.find({w, h});
    if (it != made.end())
        return it->second;
    Mpeg4EncodeOptions o;
    o.bitRate = w * h >= 1920 * 1080 ? 6000000 : 2000000;
    o.grain = 3;
    Stream s;
    s.video = EncodeMpeg4(w, h, w * h >= 1920 * 1080 ? 100 : 250, o);
    KqavWriter kqav;
    const SampleRecordingParams times;
    for (size_t i = 0; i < s.video.units.size(); ++i) {
        const std::vector<uint8_t>& unit = s.video.units[i].bytes;
        s.bytes += unit.size();
        std::vector<uint8_t> p(unit.size() + XvidcoreDecoder::kPadding, 0);
        std::copy(unit.begin(), unit.end(), p.begin());
        s.padded.push_back(std::move(p));
        const uint32_t t = SampleRecording::TimeAfter(times, int(i) / 25);
        if (s.video.units[i].key)
            kqav.IFrame({uint32_t(w), uint32_t(h), 0, 1, 25, false}, unit, uint32_t(i + 1), t);
        else
            kqav.PFrame(unit, uint32_t(i + 1), t);
    }
    s.path = "/tmp/qlplayer_bench_mpeg4_" + std::to_string(w) + "x" + std::to_string(h) + "_" +
             std::to_string(getpid()) + ".kqav";
    FILE* f = std::fopen(s.path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + s.path);
    std::fwrite(kqav.Bytes().data(), 1, kqav.Bytes().size(), f);
    std::fclose(f);
    return made.emplace(std::make_pair(w, h), std::move(s)).first->second;
}

struct RemoveFiles {
    ~RemoveFiles() {
        for (auto [w, h] : {std::pair{704, 576}, std::pair{1920, 1080}})
            std::remove(("/tmp/qlplayer_bench_mpeg4_" + std::to_string(w) + "x" + std::to_string(h) + "_" +
                         std::to_string(getpid()) + ".kqav")
                            .c_str());
    }
} g_removeFiles;

// The peer: every unit through libxvidcore into one picture of the stream's
// size; the pictures it made.
int PeerRound(const Stream& s, bool deblock, std::vector<uint8_t>& picture) {
    const int w = s.video.width, h = s.video.height;
    const size_t area = size_t(w) * h;
    XvidcoreDecoder dec;
    int pictures = 0;
    const int flags = deblock ? XVID_DEBLOCKY | XVID_DEBLOCKUV : 0;
    for (size_t i = 0; i < s.padded.size(); ++i)
        pictures += dec.Decode(s.padded[i].data(), s.video.units[i].bytes.size(), picture.data(), picture.data() + area,
                               picture.data() + area * 5 / 4, w, w / 2, flags);
    return pictures;
}

// libdllmpeg4.so beside libqlplayer.so, as the library loads it.
const Mpeg4ModuleEntries& TheModule() {
    static const Mpeg4ModuleEntries m([] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&QL_PLAY_GetSdkVersion), &info) || !info.dli_fname)
            return std::string();
        const std::string path = info.dli_fname;
        return path.substr(0, path.find_last_of('/') + 1) + "libdllmpeg4.so";
    }());
    return m;
}

int ModuleRound(const Stream& s, bool deblock, std::vector<uint8_t>& picture) {
    const Mpeg4ModuleEntries& m = TheModule();
    XvidDecCreateParam create{s.video.width, s.video.height, nullptr};
    uint32_t zero = 0;
    if (m.decore(nullptr, MPEG4_DEC_CREATE, &create, &zero) != MPEG4_OK)
        return -1;
    int pictures = 0;
    for (const H264AccessUnit& unit : s.video.units) {
        XvidDecFrameParam f{};
        f.pBitstream = unit.bytes.data();
        f.nLength = int32_t(unit.bytes.size());
        f.pOutput = picture.data();
        f.nColorSpace = MPEG4_CSP_I420;
        f.nPostFlags = deblock ? MPEG4_PP_ON : 0;
        pictures += m.decore(create.hInstance, MPEG4_DEC_DECODE, &f, nullptr) == MPEG4_OK;
    }
    m.decore(create.hInstance, MPEG4_DEC_DESTROY, nullptr, nullptr);
    return pictures;
}

// Pictures the decode callback has had; the waiting thread sleeps until the
// last, rather than polling beside the port.
std::mutex g_lock;
std::condition_variable g_done;
int g_pictures = 0;
int g_expected = 0;

void QL_CALL OnDecoded(LONG, BYTE* buf, LONG, DecFrameInfo* info, LONG, void*) {
    if (!buf || !info || info->nType != QL_T_YV12)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (++g_pictures == g_expected)
        g_done.notify_all();
}

long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// CPU seconds of the whole process (a port's threads and ours).
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What one round took: wall and CPU seconds, minor page faults.
struct Cost {
    double seconds = 0, cpu = 0, faults = 0;
};

// Measures fn, which returns false when the round failed.
template <typename Fn>
bool Measure(Cost* cost, Fn&& fn) {
    const long f0 = MinorFaults();
    const double c0 = CpuSeconds();
    const auto t0 = Clock::now();
    if (!fn())
        return false;
    cost->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    cost->cpu = CpuSeconds() - c0;
    cost->faults = double(MinorFaults() - f0);
    return true;
}

// The recording through the exports: the cost from QL_PLAY_OpenFile to the
// last picture handed to the decode callback, the stop and close after it
// not counted. False when not every picture came.
bool ExportsRound(const Stream& s, bool quality, int expected, Cost* cost) {
    constexpr int kPort = 3;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_pictures = 0;
        g_expected = expected;
    }
    const auto end = Clock::now() + std::chrono::seconds(60);
    const bool complete = Measure(cost, [&] {
        QL_PLAY_OpenFile(kPort, s.path.c_str());
        QL_PLAY_SetPicQuality(kPort, quality);
        QL_PLAY_SetDecCallBackEx(kPort, OnDecoded, nullptr);
        QL_PLAY_Play(kPort, nullptr);
        std::unique_lock<std::mutex> lock(g_lock);
        return g_done.wait_until(lock, end, [] { return g_pictures >= g_expected; });
    });
    QL_PLAY_Stop(kPort);
    QL_PLAY_CloseFile(kPort);
    return complete;
}

// The costs of each round, ours (side 0) and the peer's (side 1).
struct Rounds {
    std::vector<Cost> costs[2];

    template <typename Fn>
    bool Time(int side, Fn&& fn) {
        Cost c;
        if (!Measure(&c, fn))
            return false;
        costs[side].push_back(c);
        return true;
    }

    double MedianOf(int side, double Cost::*field) const {
        std::vector<double> v;
        for (const Cost& c : costs[side])
            v.push_back(c.*field);
        return Median(v);
    }

    void Report(benchmark::State& state, const Stream& s, int pictures) const {
        const double o = MedianOf(0, &Cost::seconds), p = MedianOf(1, &Cost::seconds);
        const double oc = MedianOf(0, &Cost::cpu), pc = MedianOf(1, &Cost::cpu);
        state.counters["pictures"] = pictures;
        state.counters["Mbit_per_s"] = double(s.bytes) * 8 / 1e6 / (double(s.video.units.size()) / 25);
        state.counters["ours_ms"] = o * 1e3;
        state.counters["peer_ms"] = p * 1e3;
        state.counters["ours_faults"] = MedianOf(0, &Cost::faults);
        state.counters["peer_faults"] = MedianOf(1, &Cost::faults);
        state.counters["time_over_peer"] = p > 0 ? o / p : 0;
        state.counters["cpu_over_peer"] = pc > 0 ? oc / pc : 0;
    }
};

void BM_Module(benchmark::State& state) {
    const Stream& s = StreamOf(int(state.range(0)), int(state.range(1)));
    const bool deblock = state.range(2) != 0;
    if (!TheModule().decore) {
        state.SkipWithError("libdllmpeg4.so not found beside libqlplayer.so");
        return;
    }
    std::vector<uint8_t> picture(size_t(s.video.width) * s.video.height * 3 / 2);
    Rounds rounds;
    int pictures = 0, theirs = 0;
    for (auto _ : state) {
        ModuleRound(s, deblock, picture);  // warm-up of both
        PeerRound(s, deblock, picture);
        for (int round = 0; round < kRounds; ++round) {
            rounds.Time(0, [&] { return (pictures = ModuleRound(s, deblock, picture)) >= 0; });
            rounds.Time(1, [&] { return (theirs = PeerRound(s, deblock, picture)) >= 0; });
        }
    }
    if (pictures != theirs)
        state.SkipWithError("the module and libxvidcore made different numbers of pictures");
    rounds.Report(state, s, pictures);
}

void BM_Exports(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Stream& s = StreamOf(w, h);
    const bool quality = state.range(2) != 0;
    // The library deblocks with the quality setting up to D1 only.
    const bool deblock = quality && !(w > 704 && h > 576);
    std::vector<uint8_t> picture(size_t(w) * h * 3 / 2);
    const int expected = PeerRound(s, deblock, picture);
    Rounds rounds;
    for (auto _ : state) {
        Cost warm;
        ExportsRound(s, quality, expected, &warm);  // loads the module, warms both
        for (int round = 0; round < kRounds; ++round) {
            Cost c;
            if (!ExportsRound(s, quality, expected, &c)) {
                state.SkipWithError("the port did not deliver every picture");
                return;
            }
            rounds.costs[0].push_back(c);
            rounds.Time(1, [&] { return PeerRound(s, deblock, picture) == expected; });
        }
    }
    rounds.Report(state, s, expected);
}

}  // namespace

BENCHMARK(BM_Module)
    ->Name("module")
    ->Args({704, 576, 0})
    ->Args({704, 576, 1})
    ->Args({1920, 1080, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exports)
    ->Name("exports")
    ->Args({704, 576, 0})
    ->Args({704, 576, 1})
    ->Args({1920, 1080, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
