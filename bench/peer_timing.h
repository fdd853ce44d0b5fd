#pragma once

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds per run of fn (a peer's work, timed beside ours in the same
// program), run for about the given time after one warm-up run.
template <typename Fn>
double SecondsPerRun(Fn&& fn, std::chrono::milliseconds span = std::chrono::milliseconds(100)) {
    fn();
    int runs = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        fn();
        ++runs;
        now = Clock::now();
    } while (now - start < span);
    return std::chrono::duration<double>(now - start).count() / runs;
}

}  // namespace bench
