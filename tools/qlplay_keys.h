#pragma once

#include <X11/Xlib.h>
#include <termios.h>

#include <chrono>
#include <cstdint>

#include "qlplayer.h"

class ProgressLine;

// The terminal's keys one at a time without echo, restored at exit.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    // A key pressed within ms, or 0; returns early when wakeFd (if not -1)
    // has something to read.
    int Key(int ms, int wakeFd) const;

private:
    termios m_saved{};
    bool m_active = false;
};

// A window of its own on the X display, titled "qlplay": the library draws
// into it and posts the file-end message to it.
class XWindow {
public:
    XWindow() = default;
    ~XWindow();
    XWindow(const XWindow&) = delete;
    XWindow& operator=(const XWindow&) = delete;
    bool Open(int width, int height);
    HWND Handle() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(m_window)); }
    Display* Raw() const { return m_display; }
    int Fd() const { return m_display ? ConnectionNumber(m_display) : -1; }
    void Resize(int width, int height);
    // Handles what arrived: a key typed in the window is returned (0 for
    // none). The file-end message sets *pFileEnd; the window closed by the
    // window manager (WM_DELETE_WINDOW) or destroyed by another client sets
    // *pClosed.
    int Pump(bool* pFileEnd, bool* pClosed);

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    bool m_gone = false;  // destroyed by another client
    Atom m_protocols = 0;
    Atom m_delete = 0;
    Atom m_message = 0;
};

// The speed steps applied from normal speed.
void ApplySpeed(int speed);

// What the keys change while the port plays: the pause, single steps (the
// first pictures' too), the speed, jumps and snapshots.
class Controls {
public:
    // Plays into window; stream: jumps are not for a stream.
    Controls(HWND window, int speed, bool paused, int steps, bool stream);
    // Steps on through the first pictures, a quarter of a second apart,
    // then plays on unless paused.
    void StepFirstPictures();
    // Acts on a key (0 for none); false when it is the one that quits.
    bool Key(int key, ProgressLine& progress);
    bool Paused() const { return m_paused; }
    int Speed() const { return m_speed; }

private:
    void Resume();

    const HWND m_window;
    const bool m_stream;
    int m_speed;
    bool m_paused;
    int m_steps;
    // Single steps leave the port in step mode, which only a new start
    // leaves (and that start is at normal speed again).
    bool m_stepped;
    int m_snapshots = 0;  // saved with 's'
    std::chrono::steady_clock::time_point m_stepClock = std::chrono::steady_clock::now();
};
