// JPEG snapshots of 704 x 576 and 1920 x 1080 pictures through
// QL_PLAY_ConvertToJpgFile, against libjpeg-turbo's own cjpeg compressing
// the same picture (as a PPM file of the same RGB pixels) at the same
// quality. Each iteration times both, and cjpeg on a 16 x 16 picture for
// its start-up; the counters give the mean time of each, the ratio
// ours / cjpeg, and ratio_net against cjpeg's time without its start-up
// (below 1: faster than cjpeg).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qlplayer.h"
#include "yv12_to_rgb24.h"

// Picture makes one planar buffer that goes straight to the library and, through WritePpm, to
// cjpeg, so both compress the same scene. BM_JpegSnapshot writes the PPM files and runs cjpeg once
// before its loop, so a missing tool ends the benchmark before anything is timed. cjpeg's times
// include launching the process and waiting for it, which is why the tiny picture is timed in the
// same iteration.
extern char** environ;

namespace {

constexpr int kQuality = 50;

// Luma is a left-to-right ramp from 40 to 189 with 30 added on alternate 32-pixel squares, so it
// peaks at 219 and never wraps a byte. The sizes must be even for the two chroma planes to fit.
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> pic(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pic[size_t(y) * w + x] = uint8_t(40 + x * 150 / w + ((x / 32 + y / 32) % 2) * 30);
    for (size_t i = size_t(w) * h; i < pic.size(); ++i)
        pic[i] = uint8_t(90 + i % 77);
    return pic;
}

// The same pixels as a binary PPM file for cjpeg.
bool WritePpm(const std::string& path, const std::vector<uint8_t>& pic, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
    const size_t luma = size_t(w) * h;
    // The chroma planes follow the luma: at 704 x 576 they start at bytes 405504 and 506880 of
    // 608256.
    yv12_to_rgb24_rgb_order(rgb.data(), w, pic.data(), pic.data() + luma, pic.data() + luma * 5 / 4, w, w / 2, w, h);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only when flushed.
    return std::fclose(f) == 0 && ok;
}

bool RunCjpeg(const std::string& in, const std::string& out) {
    const std::string quality = std::to_string(kQuality);
    const char* argv[] = {"cjpeg", "-quality", quality.c_str(), "-outfile", out.c_str(), in.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cjpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    // A cjpeg killed by a signal counts as failed, like one with a nonzero exit code.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_JpegSnapshot(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<uint8_t> pic = Picture(w, h);
    char folder[] = "/tmp/qlbench_jpegXXXXXX";
    // mkdtemp fills in the X characters in place, so folder must be a writable array.
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = folder, ppm = dir + "/pic.ppm", ours = dir + "/ours.jpg", theirs = dir + "/cjpeg.jpg";
    const std::string tinyPpm = dir + "/tiny.ppm", tinyJpeg = dir + "/tiny.jpg";
    if (!WritePpm(ppm, pic, w, h) || !WritePpm(tinyPpm, Picture(16, 16), 16, 16) || !RunCjpeg(ppm, theirs)) {
        state.SkipWithError("cjpeg (package libjpeg-turbo-progs) did not run");
    } else {
        using Clock = std::chrono::steady_clock;
        double oursSec = 0, theirsSec = 0, startSec = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            const BOOL r = QL_PLAY_ConvertToJpgFile(pic.data(), LONG(pic.size()), w, h, kQuality, ours.c_str());
            const auto t1 = Clock::now();
            const bool c = RunCjpeg(ppm, theirs);
            const auto t2 = Clock::now();
            const bool t = RunCjpeg(tinyPpm, tinyJpeg);
            const auto t3 = Clock::now();
            // A failed round leaves before its times are added to the sums.
            if (r != 1 || !c || !t) {
                state.SkipWithError("a compression failed");
                break;
            }
            oursSec += std::chrono::duration<double>(t1 - t0).count();
            theirsSec += std::chrono::duration<double>(t2 - t1).count();
            startSec += std::chrono::duration<double>(t3 - t2).count();
        }
        const double n = double(state.iterations());
        // With cjpeg at 12 ms, its start-up at 4 and ours at 6, ratio is 0.5 and ratio_net 0.75.
        // Noise can make the difference zero or negative; ratio_net is then reported as 0, which
        // is no measurement.
        const double netSec = theirsSec - startSec;
        state.counters["ours_ms"] = oursSec / n * 1000;
        state.counters["cjpeg_ms"] = theirsSec / n * 1000;
        state.counters["cjpeg_start_ms"] = startSec / n * 1000;
        state.counters["ratio"] = theirsSec > 0 ? oursSec / theirsSec : 0;
        state.counters["ratio_net"] = netSec > 0 ? oursSec / netSec : 0;
    }
    // The files go first because rmdir removes only an empty folder.
    std::remove(ppm.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    std::remove(tinyPpm.c_str());
    std::remove(tinyJpeg.c_str());
    rmdir(folder);
}

}  // namespace

// Wall time is used because cjpeg's work runs in child processes.
BENCHMARK(BM_JpegSnapshot)->Name("jpeg_snapshot")->Args({704, 576})->Args({1920, 1080})->UseRealTime()->Unit(
    benchmark::kMillisecond);
