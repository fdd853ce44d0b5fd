/*
 * Hands out handles for shared devices and looks them up under one mutex. Find gives the caller a
 * shared reference of its own, so a Remove on another thread cannot destroy a device that is still
 * in use. Remove and the destructor drop the table's references with the mutex released, so a
 * device's destructor does not hold up other callers.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// The open devices of a service by handle. Handles are tagged serial
// numbers, never reused, so a stale one finds nothing.
template <typename Device, typename Handle>
class DeviceTable {
public:
    explicit DeviceTable(uintptr_t tag) : m_base(tag << 40) {}
    ~DeviceTable() {
        // Devices left open end their threads here, outside the lock.
        std::map<uintptr_t, std::shared_ptr<Device>> devices;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            devices.swap(m_devices);
        }
    }
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    // Null when out of memory.
    Handle Add(std::shared_ptr<Device> device) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The serial starts at 1 and advances even when the emplace fails, so no handle is null:
        // tag 2 gives 0x20000000001 first.
        const uintptr_t h = m_base + m_nextSerial++;
        try {
            m_devices.emplace(h, std::move(device));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return reinterpret_cast<Handle>(h);
    }
    std::shared_ptr<Device> Find(Handle h) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_devices.find(reinterpret_cast<uintptr_t>(h));
        return it == m_devices.end() ? nullptr : it->second;
    }
    void Remove(Handle h) {
        // Declared before the lock because locals are destroyed in reverse order.
        std::shared_ptr<Device> gone;  // released after the lock
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_devices.find(reinterpret_cast<uintptr_t>(h));
        if (it != m_devices.end()) {
            gone = std::move(it->second);
            m_devices.erase(it);
        }
    }
    int Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_devices.size());
    }
    template <typename F>
    void ForEach(F&& f) const {
        // With the references copied, f runs without the mutex and may call Add or Remove; a
        // device removed meanwhile is still visited.
        std::vector<std::shared_ptr<Device>> devices;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& [h, d] : m_devices)
                devices.push_back(d);
        }
        for (auto& d : devices)
            f(*d);
    }

private:
    const uintptr_t m_base;
    mutable std::mutex m_mutex;
    std::map<uintptr_t, std::shared_ptr<Device>> m_devices;
    uintptr_t m_nextSerial = 1;
};
