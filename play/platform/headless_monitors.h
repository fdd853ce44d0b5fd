#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/window_backend.h"
#include "qlplayer.h"

using HMONITOR = void*;

// How a monitor is chosen for a point or window that lies on none.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// The monitors of the virtual screen, without a window system: a list of
// rectangles, the first being the primary monitor with its top-left corner at
// (0, 0). By default one 1920 x 1080 primary. A monitor's handle stays the
// same for its place in the list, across changes of the list.
class HeadlessMonitors {
public:
    static constexpr int kMaxMonitors = 16;
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;

    static HeadlessMonitors& Instance();

    HeadlessMonitors();
    HeadlessMonitors(const HeadlessMonitors&) = delete;
    HeadlessMonitors& operator=(const HeadlessMonitors&) = delete;

    // Replaces the list: a change of the display, which makes every
    // DirectDraw surface lost. False, changing nothing, for no monitors, too
    // many, an empty rectangle, or a primary whose top-left is not (0, 0).
    bool Set(const std::vector<RECT>& rects);
    // Back to the one default primary (also a change of the display).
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

    mutable std::mutex m_mutex;
    std::vector<RECT> m_rects;
    uint32_t m_generation = 0;
};
