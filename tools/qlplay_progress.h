#pragma once

#include <chrono>

// The progress: on a terminal one line rewritten in place, each field
// keeping its width so that nothing of a longer earlier line is left at its
// end; elsewhere (a log) a line a second and one at the end.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet);

    // Shown now on a terminal, else when a second passed since the last
    // line or at the end.
    void Show(bool paused, int speed, bool atEnd = false);
    // Ends a line rewritten in place, so that what comes next starts on a
    // line of its own.
    void Break();

private:
    void Print(bool paused, int speed) const;

    const bool m_quiet;
    const bool m_live;
    bool m_open = false;  // a line rewritten in place is on the terminal
    std::chrono::steady_clock::time_point m_last{};
};
