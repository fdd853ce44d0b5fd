// A query by time over a large key-frame index (GetKeyFramePos by
// milliseconds, as QL_PLAY_GetKeyFramePos, QL_PLAY_SetPlayedTimeEx and
// QL_PLAY_SetMDRange make it) beside a plain linear scan of as many 64-bit
// keys for the pair that encloses the same value, which is what the query
// must do at the least. The index is 100 hours of key frames, one a second,
// imported into a source that holds a small file. The counter "vs_scan" is
// the query's time over the scan's (1: as fast as the scan). The local time
// zone is the environment's: TZ unset is the costly case of the C library's
// time conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "data_source.h"
#include "peer_timing.h"
#include "support/fd_fc_stream_writer.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kEntries = 100 * 3600;

KeyFrameIndex Index() {
    KeyFrameIndex index(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) {
        const uint32_t day = 1 + i / 86400, rest = i % 86400;
        index[i].nFilePos = 100000ull * i;
        index[i].nFrameNum = 25 * i;
        index[i].nFrameRate = 25;
        index[i].nTime = PackTime(2024, 5, int(day), int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
    }
    return index;
}

void BM_TimeQueryVsScan(benchmark::State& state) {
    TempDir dir;
    const std::string path = dir.Write("rec.fd", std::string(4096, 'x'));
    DataSource source;
    const KeyFrameIndex index = Index();
    const KeyFrameIndexHeader head{index.front().nTime, index.back().nTime, 25 * kEntries, 0, FORMAT_FD};
    if (source.ImportIndex(head, index) != 1 || !source.OpenFile(1, path.c_str())) {
        state.SkipWithError("the index was not taken");
        return;
    }
    std::vector<uint64_t> keys(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i)
        keys[i] = uint64_t{i} * 1000;
    // Near the end: the query and the scan go over nearly every entry.
    const uint32_t target = (kEntries - 10) * 1000 + 500;
    bool found = true;
    const auto rounds = bench::AlternateRounds(
        state,
        [&] {
            KeyFramePos pos{};
            benchmark::DoNotOptimize(source.GetKeyFramePos(target, QL_BY_FRAMETIME, &pos, nullptr));
            found &= pos.nFrameNum == 25 * (kEntries - 10);
        },
        [&] {
            auto it = std::adjacent_find(keys.begin(), keys.end(),
                                         [&](uint64_t a, uint64_t b) { return a <= target && target < b; });
            benchmark::DoNotOptimize(it);
        });
    if (!found) {
        state.SkipWithError("the query found another key frame");
        return;
    }
    state.counters["vs_scan"] = rounds.Ratio(0, 1);
}
BENCHMARK(BM_TimeQueryVsScan)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
