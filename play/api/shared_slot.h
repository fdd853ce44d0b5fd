#pragma once

#include <memory>
#include <mutex>

// One entry of the port table: an object that exports reach without the
// port lock. Readers take a reference, so a stop on another thread that
// empties the entry cannot free the object under them.
template <typename T>
class SharedSlot {
public:
    std::shared_ptr<T> Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ptr;
    }
    explicit operator bool() const { return Get() != nullptr; }
    void Set(std::shared_ptr<T> p) {
        std::shared_ptr<T> old;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            old = std::move(m_ptr);
            m_ptr = std::move(p);
        }
        // old is released here, outside the slot's lock
    }
    // Empties the entry and hands the object to the caller.
    std::shared_ptr<T> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_ptr);
    }
    void Reset() { Set(nullptr); }
    // Stores p only while the entry is empty; returns the entry's object.
    std::shared_ptr<T> SetIfEmpty(std::shared_ptr<T> p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ptr)
            m_ptr = std::move(p);
        return m_ptr;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_ptr;
};
