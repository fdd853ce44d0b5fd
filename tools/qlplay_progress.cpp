/*
 * Prints the playing state on standard output, asking the port for fresh values at each line. Show
 * decides whether a line is due and Print writes it. Break must come before other output, or that
 * text would land on the line being rewritten.
 */
#include "qlplay_progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "qlplay_port.h"

ProgressLine::ProgressLine(bool quiet) : m_quiet(quiet), m_live(isatty(STDOUT_FILENO) == 1) {}

void ProgressLine::Show(bool paused, int speed, bool atEnd) {
    if (m_quiet)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!m_live && !atEnd && now - m_last < std::chrono::seconds(1))
        return;
    m_last = now;
    Print(paused, speed);
    m_open = m_live;
}

void ProgressLine::Break() {
    if (m_open)
        std::printf("\n");
    // Flushed even when no line is open, so that earlier output appears before a message on
    // stderr.
    std::fflush(stdout);
    m_open = false;
}

void ProgressLine::Print(bool paused, int speed) const {
    LONG w = 0, h = 0;
    QL_PLAY_GetPictureSize(kPort, &w, &h);
    const DWORD ms = QL_PLAY_GetPlayedTimeEx(kPort);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // With an index the frame shown and the file's frames, else the
    // pictures shown so far; the file's length and frames when known.
    const DWORD total = QL_PLAY_GetFileTotalFrames(kPort);
    const DWORD length = QL_PLAY_GetFileTime(kPort);
    // Before the first picture of an indexed file no frame is shown yet.
    const DWORD frame = g_reports.indexReady ? QL_PLAY_GetCurrentFrameNum(kPort) : QL_PLAY_GetPlayedFrames(kPort);
    char frameNum[16] = "-", totalText[16] = "", lengthText[16] = "";
    // The largest DWORD stands for no frame and leaves the dash in place.
    if (frame != static_cast<DWORD>(-1))
        std::snprintf(frameNum, sizeof frameNum, "%u", static_cast<unsigned>(frame));
    if (total)
        std::snprintf(totalText, sizeof totalText, "/%u", static_cast<unsigned>(total));
    if (length)
        std::snprintf(lengthText, sizeof lengthText, "/%u", static_cast<unsigned>(length));
    char frameText[40], timeText[48];
    std::snprintf(frameText, sizeof frameText, "%6s%s", frameNum, totalText);
    // At 12345 ms of a 60 s file this gives "  12.345/60 s"; an unknown length drops the "/60".
    std::snprintf(timeText, sizeof timeText, "%4u.%03u%s s", ms / 1000, ms % 1000, lengthText);
    std::printf("%sframe %-13s  time %-15s  rate %3u fps  %-9s  speed %+d  %-6s%s", m_live ? "\r" : "", frameText,
                timeText, QL_PLAY_GetCurrentFrameRate(kPort), size.c_str(), speed, paused ? "paused" : "",
                m_live ? "" : "\n");
    // A line rewritten in place has no newline, so without this flush it could stay in the buffer.
    std::fflush(stdout);
}
