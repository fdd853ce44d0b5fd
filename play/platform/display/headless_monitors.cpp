/*
 * Keeps a list of monitor rectangles and answers handle, point and rectangle lookups from it. The
 * list starts as one default monitor; the first query replaces it with the system's, unless the
 * host has called Set before. Handles encode an index into the list, and the first entry is the
 * primary monitor. One mutex guards the list, its generation and the settled flag.
 */
#include "headless_monitors.h"

#include <algorithm>
#include <limits>

#include "x11_connection.h"

namespace {
// Monitor handles are small tagged numbers, never null.
constexpr uintptr_t kHandleBase = 0x4D4F4E00;

// Distance from v to the range lo to hi, where hi itself lies outside: for 0 to 1920, v = 1919
// gives 0, 1920 gives 1 and -5 gives 5.
int64_t Gap(int64_t lo, int64_t hi, int64_t v) { return v < lo ? lo - v : (v >= hi ? v - hi + 1 : 0); }

int64_t PointDistance(const RECT& m, const void* what) {
    const POINT& p = *static_cast<const POINT*>(what);
    int64_t dx = Gap(m.left, m.right, p.x), dy = Gap(m.top, m.bottom, p.y);
    return dx * dx + dy * dy;
}

int64_t RectDistance(const RECT& m, const void* what) {
    const RECT& r = *static_cast<const RECT*>(what);
    // Zero when the rectangles overlap or touch on this axis; otherwise the width of the gap
    // between them.
    int64_t dx = std::max<int64_t>({0, int64_t(m.left) - r.right, int64_t(r.left) - m.right});
    int64_t dy = std::max<int64_t>({0, int64_t(m.top) - r.bottom, int64_t(r.top) - m.bottom});
    return dx * dx + dy * dy;
}
}  // namespace

HeadlessMonitors& HeadlessMonitors::Instance() {
    static HeadlessMonitors monitors(&X11Connection::ReadMonitors);
    return monitors;
}

HeadlessMonitors::HeadlessMonitors(SystemSource system)
    : m_rects{RECT{0, 0, kDefaultWidth, kDefaultHeight}}, m_system(system), m_settled(system == nullptr) {}

bool HeadlessMonitors::Valid(const std::vector<RECT>& rects) {
    if (rects.empty() || rects.size() > size_t(kMaxMonitors))
        return false;
    // The primary monitor has its top left corner at the origin.
    if (rects[0].left != 0 || rects[0].top != 0)
        return false;
    for (const RECT& r : rects) {
        if (r.right <= r.left || r.bottom <= r.top)
            return false;
    }
    return true;
}

// Call with m_mutex held.
void HeadlessMonitors::Settle() const {
    if (m_settled)
        return;
    // Set before asking, so the system is asked once at most; if it gives no valid list, the
    // default stays.
    m_settled = true;
    std::vector<RECT> rects;
    if (m_system(&rects) && Valid(rects))
        m_rects = std::move(rects);
}

bool HeadlessMonitors::Set(const std::vector<RECT>& rects) {
    if (!Valid(rects))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settled = true;  // the host's list wins
    m_rects = rects;
    // Only Set raises the generation; taking over the system's list does not.
    ++m_generation;
    return true;
}

// Goes through Set, so the default counts as the host's list and the system is not asked
// afterwards.
void HeadlessMonitors::Reset() { Set({RECT{0, 0, kDefaultWidth, kDefaultHeight}}); }

std::vector<RECT> HeadlessMonitors::List() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Settle();
    return m_rects;
}

uint32_t HeadlessMonitors::Generation() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Settle();
    return m_generation;
}

// Index 0 becomes the base plus 1, so the base itself is no valid handle.
HMONITOR HeadlessMonitors::HandleOf(int index) { return reinterpret_cast<HMONITOR>(kHandleBase + 1 + index); }

int HeadlessMonitors::IndexOf(HMONITOR hMon) const {
    uintptr_t h = reinterpret_cast<uintptr_t>(hMon);
    std::lock_guard<std::mutex> lock(m_mutex);
    Settle();
    // With two monitors only the base plus 1 and plus 2 pass.
    if (h <= kHandleBase || h > kHandleBase + m_rects.size())
        return -1;
    return static_cast<int>(h - kHandleBase - 1);
}

bool HeadlessMonitors::Rect(HMONITOR hMon, RECT* pRect) const {
    // IndexOf takes the mutex itself, so it must run before the lock here. Set may shorten the
    // list in between, which is why the index is checked again.
    int index = IndexOf(hMon);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || size_t(index) >= m_rects.size() || !pRect)
        return false;
    *pRect = m_rects[index];
    return true;
}

// Picks the answer when nothing was hit. Call with m_mutex held and the list settled, as it reads
// m_rects directly.
HMONITOR HeadlessMonitors::Fallback(int64_t (*distance)(const RECT&, const void*), const void* what,
                                    DWORD flags) const {
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return HandleOf(0);
    if (flags != MONITOR_DEFAULTTONEAREST)
        return nullptr;
    int best = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < m_rects.size(); ++i) {
        int64_t d = distance(m_rects[i], what);
        // Strictly less, so of equally near monitors the first in the list wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return HandleOf(best);
}

HMONITOR HeadlessMonitors::FromPoint(POINT pt, DWORD flags) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Settle();
    for (size_t i = 0; i < m_rects.size(); ++i) {
        const RECT& m = m_rects[i];
        // Right and bottom edges are exclusive, so a point on the border of two adjoining monitors
        // belongs to one of them only.
        if (pt.x >= m.left && pt.x < m.right && pt.y >= m.top && pt.y < m.bottom)
            return HandleOf(static_cast<int>(i));
    }
    return Fallback(PointDistance, &pt, flags);
}

HMONITOR HeadlessMonitors::FromRect(const RECT& r, DWORD flags) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Settle();
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < m_rects.size(); ++i) {
        const RECT& m = m_rects[i];
        int64_t w = std::min<int64_t>(m.right, r.right) - std::max<int64_t>(m.left, r.left);
        int64_t h = std::min<int64_t>(m.bottom, r.bottom) - std::max<int64_t>(m.top, r.top);
        // Both sides must be positive, or two negative ones would multiply to a positive area.
        // Equal areas go to the earlier monitor.
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0)
        return HandleOf(best);
    return Fallback(RectDistance, &r, flags);
}
