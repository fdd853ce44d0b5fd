/*
 * Hands out device context handles that are only keys into one process-wide table, where each
 * entry holds its window and whether it spans the whole window. Fetching adds an entry, ReleaseDC
 * erases it and the other calls look it up, all under the table's mutex.
 */
#include "window_dc.h"

#include <map>
#include <mutex>
#include <new>

#include "window_api.h"

namespace {
struct Registry {
    std::mutex mutex;
    struct Context {
        HWND hWnd;
        bool wholeWindow;
    };
    std::map<uintptr_t, Context> live;
    uintptr_t next = 1;
};

Registry& Contexts() {
    static Registry registry;
    return registry;
}

// Context handles are tagged serial numbers, never reused.
constexpr uintptr_t kHandleBase = uintptr_t(0xDC) << 40;

HDC Fetch(HWND hWnd, bool wholeWindow) {
    // Asked before the table's mutex is taken, so no backend is called while it is held.
    if (!IsWindow(hWnd))
        return nullptr;
    Registry& r = Contexts();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The first handle is kHandleBase + 1. A serial is spent even when the insertion below runs
    // out of memory.
    uintptr_t h = kHandleBase + r.next++;
    try {
        r.live.emplace(h, Registry::Context{hWnd, wholeWindow});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return reinterpret_cast<HDC>(h);
}
}  // namespace

void WindowDcBuildTable() { Contexts(); }

HDC GetDC(HWND hWnd) { return Fetch(hWnd, false); }

HDC GetWindowDC(HWND hWnd) { return Fetch(hWnd, true); }

int ReleaseDC(HWND hWnd, HDC hDC) {
    Registry& r = Contexts();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live.find(reinterpret_cast<uintptr_t>(hDC));
    // A context released with the wrong window stays live.
    if (it == r.live.end() || it->second.hWnd != hWnd)
        return 0;
    r.live.erase(it);
    return 1;
}

HWND WindowFromDC(HDC hDC) {
    Registry& r = Contexts();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live.find(reinterpret_cast<uintptr_t>(hDC));
    return it == r.live.end() ? nullptr : it->second.hWnd;
}

bool WindowDCInfo(HDC hDC, HWND* phWnd, bool* pWholeWindow) {
    Registry& r = Contexts();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live.find(reinterpret_cast<uintptr_t>(hDC));
    // On failure both outputs are left as they were.
    if (it == r.live.end())
        return false;
    *phWnd = it->second.hWnd;
    *pWholeWindow = it->second.wholeWindow;
    return true;
}

int LiveWindowDCs() {
    Registry& r = Contexts();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int>(r.live.size());
}
