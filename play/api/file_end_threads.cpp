/*
 * Runs each file-end callback on a thread of its own and keeps every such thread in a list until
 * it is joined, either by a later Start or at closing.
 */
#include "file_end_threads.h"

#include <system_error>

#include "callback_set.h"
#include "globals.h"

bool FileEndThreads::Start(int nPort) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return false;
    ReapFinished();
    auto item = std::make_unique<Item>();
    Item* raw = item.get();
    // Counted before the thread exists, so that its own decrement can never take the count below
    // zero.
    ++m_running;
    try {
        item->thread = std::thread([this, raw, nPort] {
            if (auto callbacks = g_portManager.port[nPort].callbacks.Get())
                callbacks->InvokeFileEndCallBack();
            --m_running;
            // Set last, so a join on a done item waits only for the thread to exit. The pointer
            // stays good when the list takes over the item, since only the owning pointer moves.
            raw->done = true;
        });
    } catch (const std::system_error&) {
        --m_running;
        return false;
    }
    m_items.push_back(std::move(item));
    return true;
}

void FileEndThreads::ReapFinished() {
    for (auto it = m_items.begin(); it != m_items.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
}

void FileEndThreads::CloseAndWait() {
    std::list<std::unique_ptr<Item>> items;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        // The joins below run without the mutex: a callback that gets back into Start is refused
        // there instead of blocking for ever.
        items.swap(m_items);
    }
    for (auto& item : items) {
        // A file-end callback that unloads the library cannot wait for itself.
        if (item->thread.get_id() == std::this_thread::get_id())
            item->thread.detach();
        else
            item->thread.join();
    }
}
