#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pieces of work timed side by side in the same run (ours first, then its
// peers'), in rounds: each round runs every piece once, starting from the
// next piece each time, so that the machine's other load, and the caches
// one piece leaves to the next, fall on all of them alike. The figures are
// the medians of the rounds.
template <size_t N>
class Alternation {
public:
    // Runs each piece once, untimed: tables, caches and page faults of a
    // first run are no round's.
    template <typename... Fn>
    void WarmUp(Fn&&... fn) {
        static_assert(sizeof...(Fn) == N);
        (fn(), ...);
    }

    // One round; returns the seconds each piece took in it. A piece that
    // returns a double times itself (its set-up and tear-down left out)
    // and returns its seconds.
    template <typename... Fn>
    std::array<double, N> Round(Fn&&... fn) {
        static_assert(sizeof...(Fn) == N);
        std::array<double, N> took{};
        for (size_t k = 0; k < N; ++k) {
            const size_t at = (m_rounds + k) % N;
            size_t i = 0;
            ((i++ == at ? static_cast<void>(took[at] = Run(fn)) : static_cast<void>(0)), ...);
        }
        for (size_t i = 0; i < N; ++i)
            m_seconds[i].push_back(took[i]);
        ++m_rounds;
        return took;
    }

    // Median seconds of piece i; and piece i's median over piece j's.
    double Seconds(size_t i) const { return Median(m_seconds[i]); }
    double Ratio(size_t i, size_t j) const {
        const double peer = Seconds(j);
        return peer > 0 ? Seconds(i) / peer : 0;
    }
    size_t Rounds() const { return m_rounds; }

private:
    template <typename Fn>
    static double Run(Fn& fn) {
        if constexpr (std::is_same_v<decltype(fn()), double>) {
            return fn();
        } else {
            const auto start = Clock::now();
            fn();
            return std::chrono::duration<double>(Clock::now() - start).count();
        }
    }

    std::array<std::vector<double>, N> m_seconds;
    size_t m_rounds = 0;
};

// A benchmark's loop of rounds, one an iteration, after a warm-up; the time
// the library reports is the first piece's, ours (register the benchmark
// with UseManualTime()). The medians are then the caller's counters.
template <typename... Fn>
Alternation<sizeof...(Fn)> AlternateRounds(benchmark::State& state, Fn&&... fn) {
    Alternation<sizeof...(Fn)> rounds;
    rounds.WarmUp(fn...);
    for (auto _ : state)
        state.SetIterationTime(rounds.Round(fn...)[0]);
    return rounds;
}

}  // namespace bench
