#pragma once

#include <utility>

// Runs f and turns an exception escaping from it into the call's failure
// result. Faults of the processor are not caught: the code must never read
// or write outside its buffers, and every parser of outside bytes is fuzzed.
template <typename R, typename F>
R GuardedCall(R failure, F&& f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        return failure;
    }
}

// For calls without a result: true when f returned normally.
template <typename F>
bool GuardedRun(F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        return false;
    }
}
