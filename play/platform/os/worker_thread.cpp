#include "worker_thread.h"

#include <chrono>
#include <system_error>

WorkerThread::~WorkerThread() {
    if (m_thread.joinable()) {
        if (IsCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }
}

bool WorkerThread::Start(std::function<void()> body, Priority priority) {
    if (m_running.load() || m_thread.joinable())
        return false;
    m_running = true;
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            m_id = std::this_thread::get_id();
            body();
        });
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    // Priorities are best effort: raising them needs privileges a desktop user
    // rarely has, and the library keeps time without them.
    (void)priority;
    return true;
}

bool WorkerThread::Join() {
    if (IsCurrent())
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_id = std::thread::id();
    m_running = false;
    return true;
}

void WorkerThread::SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
