#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Polls a condition until it holds or a generous timeout passes.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs a step that a deadlock would hang, on a thread of its own. A deadlock
// cannot be undone from inside the process: the step that hangs is named and
// the process ends.
template <typename Step>
void MustFinish(const char* what, Step step) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        step();
        done = true;
    });
    if (!WaitUntil([&] { return done.load(); })) {
        std::fprintf(stderr, "%s never finished\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    t.join();
}
