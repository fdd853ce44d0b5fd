#include "platform/worker_thread.h"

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
    if (m_thread.joinable())
        return false;
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    // Priorities are best effort: raising them needs privileges a desktop user
    // rarely has, and the library keeps time without them.
    (void)priority;
    return true;
}

bool WorkerThread::Join() {
    if (!m_thread.joinable())
        return true;
    if (IsCurrent())
        return false;
    m_thread.join();
    return true;
}

void WorkerThread::SleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
