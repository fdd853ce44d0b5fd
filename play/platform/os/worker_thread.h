#pragma once

#include <atomic>
#include <functional>
#include <thread>

// A library thread. It is never joined from itself: Join called on the
// thread's own body refuses instead of waiting forever.
class WorkerThread {
public:
    enum class Priority { Normal, AboveNormal, Highest, TimeCritical };

    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when a thread is already running or cannot be made.
    bool Start(std::function<void()> body, Priority priority = Priority::Normal);
    // True once the thread has ended (or none was started); false when called
    // from the thread itself.
    bool Join();
    bool IsRunning() const { return m_running.load(); }
    // True on the thread's own body (from its first instruction on).
    bool IsCurrent() const { return m_running.load() && m_id.load() == std::this_thread::get_id(); }
    std::thread::id Id() const { return m_id.load(); }

    static void SleepMs(unsigned ms);

private:
    std::thread m_thread;
    // Set by the new thread itself, so its body can ask IsCurrent at once
    // without racing the assignment of m_thread.
    std::atomic<std::thread::id> m_id{};
    std::atomic<bool> m_running{false};
};
