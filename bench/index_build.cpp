// Building the key-frame index of a large FD recording beside a plain
// sequential read of the same file, so that the index scan shows against the
// limit of the disk (or of the page cache). The recording, at least 1 GiB of
// FD frames as a recorder writes them (an I-frame with its motion grid,
// P-frames and sound), is generated once into QLPLAYER_BENCH_DIR (default
// /tmp) and deleted at exit. Arguments: 0 reads the file as it stands in the
// page cache, 1 first asks the kernel to drop it (cold, where the file
// system allows). The counter "vs_read" is the index build's median time
// over the read's (1: as fast as reading the file), in rounds that
// alternate which goes first.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fd_fc.h"
#include "peer_timing.h"

namespace {

constexpr uint64_t kFileSize = uint64_t(1) << 30;
constexpr int kGop = 25;
constexpr size_t kIFramePayload = 60000;
constexpr size_t kPFramePayload = 8000;
constexpr size_t kAudioPayload = 320;
constexpr size_t kGridCells = 22 * 18;  // 352 x 288 in cells of 16 x 16

void Le(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void Payload(std::vector<uint8_t>& b, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b.push_back(uint8_t(1 + (seed >> 16) % 255));  // never 0: no start code inside
    }
}

void Audio(std::vector<uint8_t>& b) {
    b.insert(b.end(), {0x00, 0x00, 0x01, 0xF0, 14, 0});
    Le(b, kAudioPayload, 2);
    Payload(b, kAudioPayload, 7);
}

// One second of frames; the I-frame's time sits at timeAt.
std::vector<uint8_t> Gop(size_t* timeAt) {
    std::vector<uint8_t> b{0x00, 0x00, 0x01, 0xFD, 0, 25, 352 / 8, 288 / 8};
    *timeAt = b.size();
    Le(b, 0, 4);
    Le(b, kIFramePayload, 3);
    b.push_back(0);
    Payload(b, kIFramePayload, 1);
    b.insert(b.end(), {0x00, 0x00, 0x01, 0xF1});
    Le(b, 0, 4);
    Le(b, 0, 4);
    Le(b, kGridCells, 4);
    b.insert(b.end(), kGridCells, uint8_t(0));
    Audio(b);
    for (int i = 1; i < kGop; ++i) {
        b.insert(b.end(), {0x00, 0x00, 0x01, 0xFC});
        Le(b, kPFramePayload, 3);
        b.push_back(0);
        Payload(b, kPFramePayload, uint32_t(i));
        Audio(b);
    }
    return b;
}

uint32_t PackedSecond(uint64_t s) {
    // 2024-05-17 from midnight on, a day of seconds at most per day field.
    const uint32_t day = 1 + uint32_t(s / 86400) % 28, rest = uint32_t(s % 86400);
    return (rest % 60) | (rest / 60 % 60) << 6 | (rest / 3600) << 12 | day << 17 | 5u << 22 | 24u << 26;
}

// The generated recording, removed when the program ends.
class Recording {
public:
    static Recording& Get() {
        static Recording r;
        return r;
    }
    const std::string& Path() const { return m_path; }
    uint64_t Size() const { return m_size; }
    bool Ok() const { return m_size >= kFileSize; }
    ~Recording() {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }

private:
    Recording() {
        const char* dir = std::getenv("QLPLAYER_BENCH_DIR");
        m_path = std::string(dir && *dir ? dir : "/tmp") + "/qlplayer-index-bench-" + std::to_string(getpid()) + ".fd";
        FILE* f = std::fopen(m_path.c_str(), "wb");
        if (!f)
            return;
        size_t timeAt = 0;
        std::vector<uint8_t> gop = Gop(&timeAt);
        uint64_t written = 0;
        for (uint64_t s = 0; written < kFileSize; ++s) {
            const uint32_t t = PackedSecond(s);
            std::memcpy(gop.data() + timeAt, &t, 4);
            if (std::fwrite(gop.data(), 1, gop.size(), f) != gop.size())
                break;
            written += gop.size();
        }
        if (std::fclose(f) == 0)
            m_size = written;
    }
    std::string m_path;
    uint64_t m_size = 0;
};

void DropCache(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The plain read: the whole file in the player's 64 KiB steps.
double ReadSeconds(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::vector<uint8_t> buf(65536);
    const auto start = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    off_t pos = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf.data(), buf.size(), pos);
        if (n <= 0)
            break;
        pos += n;
        sum += buf[0];
    }
    benchmark::DoNotOptimize(sum);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return s;
}

double IndexSeconds(const std::string& path, uint64_t size, size_t* pEntries) {
    FdIndexParser parser;
    KeyFrameIndex index;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    std::atomic<int64_t> dataEnd{int64_t(size)};
    const auto start = std::chrono::steady_clock::now();
    const bool built = parser.CreateIndex(path.c_str(), 0, &index, &total, &begin, &end, &dataEnd);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *pEntries = built ? index.size() : 0;
    return s;
}

void BM_IndexBuildVsRead(benchmark::State& state) {
    Recording& rec = Recording::Get();
    if (!rec.Ok()) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    const bool cold = state.range(0) != 0;
    // The cache is dropped before each piece, untimed.
    size_t entries = 0;
    bench::Alternation<2> rounds;
    for (auto _ : state) {
        const auto took = rounds.Round(
            [&] {
                if (cold)
                    DropCache(rec.Path());
                return IndexSeconds(rec.Path(), rec.Size(), &entries);
            },
            [&] {
                if (cold)
                    DropCache(rec.Path());
                return ReadSeconds(rec.Path());
            });
        state.SetIterationTime(took[0]);
    }
    if (entries == 0) {
        state.SkipWithError("the index was not built");
        return;
    }
    const double index = rounds.Seconds(0), read = rounds.Seconds(1);
    state.counters["index_MBps"] = double(rec.Size()) / index / 1e6;
    state.counters["read_MBps"] = double(rec.Size()) / read / 1e6;
    state.counters["vs_read"] = index / read;
    state.counters["key_frames"] = double(entries - 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.Size()));
}
BENCHMARK(BM_IndexBuildVsRead)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
