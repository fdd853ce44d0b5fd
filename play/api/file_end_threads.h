#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// The short threads that fire a port's file-end callback, one per reported
// end of file. Nobody waits for one while the library runs; they are counted
// so that unloading waits for those still running before the library's code
// and objects go away.
class FileEndThreads {
public:
    FileEndThreads() = default;
    ~FileEndThreads() { CloseAndWait(); }
    FileEndThreads(const FileEndThreads&) = delete;
    FileEndThreads& operator=(const FileEndThreads&) = delete;

    // Starts a thread that fires the port's file-end callback once. False
    // once closed, or when no thread can be made.
    bool Start(int nPort);
    // Refuses new threads and waits for the running ones. Idempotent.
    void CloseAndWait();
    // Threads started and not yet finished.
    int Running() const { return m_running.load(); }

private:
    struct Item {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // Joins the threads that have finished; called under m_mutex.
    void ReapFinished();

    std::mutex m_mutex;  // the list and the closed flag
    std::list<std::unique_ptr<Item>> m_items;
    bool m_closed = false;
    std::atomic<int> m_running{0};
};
