#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "qlplayer.h"
#include "window_backend.h"

using HMONITOR = void*;

// How a monitor is chosen for a point or window that lies on none.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// The monitors of the virtual screen: a list of rectangles, the first being
// the primary monitor with its top-left corner at (0, 0). The list is the
// host's once it sets one; before that, the window system's when one is
// reachable (asked once, at the first look at the list); else one 1920 x 1080
// primary. A monitor's handle stays the same for its place in the list,
// across changes of the list.
class HeadlessMonitors {
public:
    static constexpr int kMaxMonitors = 16;
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;

    // A window system's monitors: true with the list when one is reachable.
    using SystemSource = bool (*)(std::vector<RECT>* pRects);

    // The process's list, whose window system is the X display.
    static HeadlessMonitors& Instance();

    explicit HeadlessMonitors(SystemSource system = nullptr);
    HeadlessMonitors(const HeadlessMonitors&) = delete;
    HeadlessMonitors& operator=(const HeadlessMonitors&) = delete;

    // Replaces the list: a change of the display, which makes every
    // DirectDraw surface lost. False, changing nothing, for no monitors, too
    // many, an empty rectangle, or a primary whose top-left is not (0, 0).
    bool Set(const std::vector<RECT>& rects);
    // Back to the one default primary (also a change of the display); the
    // window system is not asked again.
    void Reset();

    std::vector<RECT> List() const;
    // Counts the changes of the display.
    uint32_t Generation() const;

    static HMONITOR HandleOf(int index);
    // -1 for a handle that names no place in the list.
    int IndexOf(HMONITOR hMon) const;
    bool Rect(HMONITOR hMon, RECT* pRect) const;

    // The monitor that holds the point, or the nearest / primary / null by flags.
    HMONITOR FromPoint(POINT pt, DWORD flags) const;
    // The monitor that shares the largest area with the rectangle, else by flags.
    HMONITOR FromRect(const RECT& r, DWORD flags) const;

private:
    HMONITOR Fallback(int64_t (*distance)(const RECT&, const void*), const void* what, DWORD flags) const;
    static bool Valid(const std::vector<RECT>& rects);
    // Takes the window system's list the first time; under m_mutex.
    void Settle() const;

    mutable std::mutex m_mutex;
    mutable std::vector<RECT> m_rects;
    uint32_t m_generation = 0;
    SystemSource m_system;
    mutable bool m_settled;
};
