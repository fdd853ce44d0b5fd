/*
 * Turns key presses from the terminal and the X window into calls on the player's port.
 * RawTerminal::Key and XWindow::Pump both give a key as its character code, or 0, which
 * Controls::Key acts on. XWindow::Fd can serve as the terminal's wakeFd, so one poll waits for
 * both sources. Controls remembers pause, speed and step mode, because Resume has to rebuild that
 * state after single steps.
 */
#include "qlplay_keys.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qlplay_jump.h"
#include "qlplay_port.h"
#include "qlplay_progress.h"

namespace {
constexpr DWORD kJumpMs = 10000;

// X errors on qlplay's own connection (a request to its window after
// someone else destroyed it) are not fatal: the window's end is seen as
// DestroyNotify. The library keeps its own connection and errors apart.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

RawTerminal::RawTerminal() {
    // With input from a pipe or file m_active stays false: no keys are read and nothing is
    // restored.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &m_saved) != 0)
        return;
    termios raw = m_saved;
    // ISIG is left on, so Ctrl-C still raises its signal.
    raw.c_lflag &= ~(ICANON | ECHO);
    // With both at 0 a read returns at once, with no bytes when none are waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    m_active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

RawTerminal::~RawTerminal() {
    if (m_active)
        tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
}

int RawTerminal::Key(int ms, int wakeFd) const {
    // poll skips a negative descriptor, so without a terminal or a wakeFd this still works as a
    // wait of ms.
    pollfd p[2] = {{m_active ? STDIN_FILENO : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0 || !(p[0].revents & POLLIN))
        return 0;
    char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? static_cast<unsigned char>(c) : 0;
}

XWindow::~XWindow() {
    if (!m_display)
        return;
    if (!m_gone)
        XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
}

bool XWindow::Open(int width, int height) {
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    XSetErrorHandler(&IgnoreXError);
    const int screen = DefaultScreen(m_display);
    m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                   BlackPixel(m_display, screen), BlackPixel(m_display, screen));
    XStoreName(m_display, m_window, "qlplay");
    m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_delete = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    m_message = XInternAtom(m_display, "_QLPLAYER_MSG", False);
    // With this protocol declared, a window manager asks for the close by a message, which Pump
    // reads, in place of cutting the connection.
    XSetWMProtocols(m_display, m_window, &m_delete, 1);
    // Events are selected before the window is mapped, so the first Expose is not missed.
    XSelectInput(m_display, m_window, ExposureMask | KeyPressMask | StructureNotifyMask);
    XMapWindow(m_display, m_window);
    XFlush(m_display);
    return true;
}

void XWindow::Resize(int width, int height) {
    if (m_gone)
        return;
    XResizeWindow(m_display, m_window, unsigned(width), unsigned(height));
    XFlush(m_display);
}

// The flags are only ever set, so the caller clears them beforehand. When several keys are
// waiting, the last one is returned and the earlier ones are dropped.
int XWindow::Pump(bool* pFileEnd, bool* pClosed) {
    int key = 0;
    // XPending also sends buffered requests, and a count above 0 means XNextEvent will not block.
    while (m_display && XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        if (ev.type == ClientMessage) {
            const long what = ev.xclient.data.l[0];
            if (ev.xclient.message_type == m_message && what == long(kFileEndMsg))
                *pFileEnd = true;
            else if (ev.xclient.message_type == m_protocols && ev.xclient.format == 32 && Atom(what) == m_delete)
                *pClosed = true;
        } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == m_window) {
            // From here on Resize and the destructor send no more requests for this window.
            m_gone = true;
            *pClosed = true;
        } else if (ev.type == Expose && ev.xexpose.count == 0) {
            // Shown again (uncovered, restored): draw the current picture.
            QL_PLAY_RefreshPlay(kPort);
        } else if (ev.type == KeyPress) {
            char c = 0;
            // Keys without a character, such as Shift or the arrows, give 0 here and are passed
            // over.
            if (XLookupString(&ev.xkey, &c, 1, nullptr, nullptr) == 1)
                key = static_cast<unsigned char>(c);
        }
    }
    return key;
}

// Counts from normal speed: 2 calls Fast twice, -3 calls Slow three times, 0 calls neither.
void ApplySpeed(int speed) {
    for (int i = 0; i < speed; ++i)
        QL_PLAY_Fast(kPort);
    for (int i = 0; i > speed; --i)
        QL_PLAY_Slow(kPort);
}

Controls::Controls(HWND window, int speed, bool paused, int steps, bool stream)
    : m_window(window), m_stream(stream), m_speed(speed), m_paused(paused), m_steps(steps), m_stepped(steps > 0) {}

void Controls::StepFirstPictures() {
    // Meant to be called again and again: each call makes at most one step, and none until more
    // than 250 ms have passed since the last.
    if (m_steps <= 0 || std::chrono::steady_clock::now() - m_stepClock <= std::chrono::milliseconds(250))
        return;
    QL_PLAY_OneByOne(kPort);
    m_stepClock = std::chrono::steady_clock::now();
    // With three steps left, the third one brings the count to 0 and playing goes on, unless
    // paused.
    if (--m_steps == 0 && !m_paused)
        Resume();
}

void Controls::Resume() {
    if (m_stepped) {
        QL_PLAY_Play(kPort, m_window);
        // The new start is at normal speed, so the steps the user had chosen are applied again
        // before the pause is lifted.
        ApplySpeed(m_speed);
        m_stepped = false;
    }
    QL_PLAY_Pause(kPort, 0);
    m_paused = false;
}

bool Controls::Key(int key, ProgressLine& progress) {
    switch (key) {
    case ' ':
        // The user takes over from the first pictures' steps.
        m_steps = 0;
        if (m_paused) {
            Resume();
        } else {
            QL_PLAY_Pause(kPort, 1);
            m_paused = true;
        }
        break;
    case '.':
        m_steps = 0;
        QL_PLAY_OneByOne(kPort);
        m_stepped = true;
        // A step counts as a pause, so the next space resumes instead of pausing again.
        m_paused = true;
        break;
    case ',':
        m_steps = 0;
        // State changes only when the step back worked; otherwise playing goes on as before.
        if (QL_PLAY_OneByOneBack(kPort)) {
            m_stepped = true;
            m_paused = true;
        }
        break;
    case '[':
    case ']':
        if (!m_stream)
            JumpBy((key == ']' ? 1 : -1) * int64_t(kJumpMs));
        break;
    case '+':
        // Only accepted changes are counted, so m_speed stays a number of steps ApplySpeed can
        // repeat.
        if (QL_PLAY_Fast(kPort))
            ++m_speed;
        break;
    case '-':
        if (QL_PLAY_Slow(kPort))
            --m_speed;
        break;
    case 's': {
        // The number goes up before the save, so the first name is qlplay-1.jpg and a failed save
        // uses up its number too.
        const std::string name = "qlplay-" + std::to_string(++m_snapshots) + ".jpg";
        const BOOL saved = QL_PLAY_CatchPic(kPort, name.c_str());
        progress.Break();
        std::fprintf(stderr, saved ? "qlplay: saved %s\n" : "qlplay: cannot save %s\n", name.c_str());
        break;
    }
    case 'q':
        return false;
    default:
        break;
    }
    return true;
}
