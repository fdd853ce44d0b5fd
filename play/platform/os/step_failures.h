#pragma once

#include <cstddef>
#include <mutex>

// The failures a test sets up for the steps of a platform service: the next
// `times` calls of a step (every call when times is negative) fail with a
// code. Code{} means success.
template <typename Step, typename Code>
class StepFailures {
public:
    void Set(Step step, Code code, int times) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries[size_t(step)] = Entry{code, times};
    }
    // Code{}, or the code of a failure set up for the step (used up by it).
    Code Take(Step step) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& e = m_entries[size_t(step)];
        if (e.times == 0)
            return Code{};
        if (e.times > 0)
            --e.times;
        return e.code;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& e : m_entries)
            e = Entry{};
    }

private:
    struct Entry {
        Code code{};
        int times = 0;
    };
    std::mutex m_mutex;
    Entry m_entries[size_t(Step::Count)];
};
