// qlplay: plays a recording through libqlplayer.so into a window of the X
// display (or a headless window, or none) and shows the progress on the
// terminal. In stream mode it pushes the file's bytes as a live source would.
// Keys while playing, on the terminal or in the window: space pauses and
// resumes, '.' steps one picture and ',' one back, '[' and ']' jump 10 s
// back and ahead, '+' and '-' change the speed, 's' saves a snapshot, 'q'
// quits. A file is indexed while it plays, which gives its length, frame
// count and exact jumps.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qlplayer.h"
#include "qlplayer_host.h"

namespace {
constexpr LONG kPort = 1;
constexpr DWORD kRingSize = 4 << 20;
constexpr size_t kPushBlock = 16384;
constexpr int kDefaultWidth = 704;
constexpr int kDefaultHeight = 576;
// The message the library posts to the window at the end of the file.
constexpr UINT kFileEndMsg = 0x0400 + 1;

constexpr DWORD kJumpMs = 10000;
constexpr int kIndexWaitMs = 10000;  // how long a start time waits for the index

std::atomic<bool> g_fileEnd{false};
std::atomic<bool> g_indexReady{false};

void QL_CALL OnFileEnd(LONG, void*) { g_fileEnd = true; }
void QL_CALL OnIndexReady(LONG, void*) { g_indexReady = true; }

// Key frames in the file's index: the block holds a header and one record
// per key frame, the end record last.
DWORD KeyFrameCount() {
    DWORD size = 0;
    QL_PLAY_GetRefValue(kPort, nullptr, &size);
    return size >= 40 ? (size - 20) / 20 - 1 : 0;
}

// Moves to ms from the file's start, within the file.
bool JumpTo(int64_t ms) {
    const int64_t end = int64_t(QL_PLAY_GetFileTime(kPort)) * 1000;
    return QL_PLAY_SetPlayedTimeEx(kPort, DWORD(std::clamp<int64_t>(ms, 0, end))) != 0;
}

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: qlplay [options] FILE\n"
                 "  -x STEPS   speed: STEPS steps up (1..4) or down (-1..-4) from normal\n"
                 "  -p         start paused\n"
                 "  -1 N       show the first N pictures one by one, then play on\n"
                 "  -s SECONDS start SECONDS into the file\n"
                 "  -m         stream mode: push the file's bytes with QL_PLAY_InputData\n"
                 "  -X         show in a window of the X display (the default when DISPLAY is set)\n"
                 "  -w WxH     show into a headless window of that size instead\n"
                 "  -0         show nowhere\n"
                 "  -n         no sound\n"
                 "  --wav PATH write the sound to the WAV file PATH instead of playing it\n"
                 "  --avi PATH convert what plays into an AVI file (MPEG-4 pictures, PCM sound)\n"
                 "  --3gp PATH convert what plays into a 3GP file (the H.264 frames as they are)\n"
                 "  -q         no progress line\n"
                 "  --snapshot FILE  save the picture shown at --at MS (default 0) as FILE\n"
                 "             (JPEG for .jpg, else BMP)\n"
                 "  --at MS    the played time of the snapshot, in milliseconds\n"
                 "keys: space pause/resume, . step, , step back, [ ] 10 s back and ahead,\n"
                 "      + faster, - slower, s snapshot, q quit\n");
}

// The terminal's keys one at a time without echo, restored at exit.
class RawTerminal {
public:
    RawTerminal() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios raw = m_saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        m_active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (m_active)
            tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    // A key pressed within ms, or 0; returns early when wakeFd (if not -1)
    // has something to read.
    int Key(int ms, int wakeFd) const {
        pollfd p[2] = {{m_active ? STDIN_FILENO : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(p, 2, ms) <= 0 || !(p[0].revents & POLLIN))
            return 0;
        char c = 0;
        return read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
    }

private:
    termios m_saved{};
    bool m_active = false;
};

// A window of its own on the X display, titled "qlplay": the library draws
// into it and posts the file-end message to it.
class XWindow {
public:
    ~XWindow() {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool Open(int width, int height) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, unsigned(width),
                                       unsigned(height), 0, BlackPixel(m_display, screen),
                                       BlackPixel(m_display, screen));
        XStoreName(m_display, m_window, "qlplay");
        m_delete = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        m_message = XInternAtom(m_display, "_QLPLAYER_MSG", False);
        XSetWMProtocols(m_display, m_window, &m_delete, 1);
        XSelectInput(m_display, m_window, ExposureMask | KeyPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XFlush(m_display);
        return true;
    }
    HWND Handle() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(m_window)); }
    int Fd() const { return m_display ? ConnectionNumber(m_display) : -1; }
    void Resize(int width, int height) {
        XResizeWindow(m_display, m_window, unsigned(width), unsigned(height));
        XFlush(m_display);
    }
    // Handles what arrived: a key typed in the window is returned (0 for
    // none); closing the window or the file-end message sets *pEnd.
    int Pump(bool* pEnd) {
        int key = 0;
        while (m_display && XPending(m_display) > 0) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.type == ClientMessage) {
                const long what = ev.xclient.data.l[0];
                if ((ev.xclient.message_type == m_message && what == long(kFileEndMsg)) ||
                    (ev.xclient.format == 32 && Atom(what) == m_delete))
                    *pEnd = true;
            } else if (ev.type == Expose && ev.xexpose.count == 0) {
                // Shown again (uncovered, restored): draw the current picture.
                QL_PLAY_RefreshPlay(kPort);
            } else if (ev.type == KeyPress) {
                char c = 0;
                if (XLookupString(&ev.xkey, &c, 1, nullptr, nullptr) == 1)
                    key = c;
            }
        }
        return key;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_delete = 0;
    Atom m_message = 0;
};

std::vector<BYTE> ReadAll(const char* path) {
    std::vector<BYTE> bytes;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return bytes;
    BYTE buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

void Progress(bool paused, int speed) {
    LONG w = 0, h = 0;
    QL_PLAY_GetPictureSize(kPort, &w, &h);
    DWORD ms = QL_PLAY_GetPlayedTimeEx(kPort);
    // With an index the frame shown and the file's frames, else the pictures
    // shown so far.
    const DWORD total = QL_PLAY_GetFileTotalFrames(kPort);
    std::printf("\rframe %6u/%u  time %4u.%03u/%u s  rate %3u fps  %ldx%ld  speed %+d%s   ",
                g_indexReady ? QL_PLAY_GetCurrentFrameNum(kPort) : QL_PLAY_GetPlayedFrames(kPort), total, ms / 1000,
                ms % 1000, QL_PLAY_GetFileTime(kPort), QL_PLAY_GetCurrentFrameRate(kPort), long(w), long(h), speed,
                paused ? "  paused" : "");
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    int speed = 0, steps = 0, start = -1;
    bool paused = false, stream = false, sound = true, quiet = false;
    int winW = 0, winH = 0;
    const char* display = std::getenv("DISPLAY");
    enum class Show { kX11, kHeadless, kNowhere } show = display && *display ? Show::kX11 : Show::kNowhere;
    const char* file = nullptr;
    const char* aviPath = nullptr;
    const char* gpPath = nullptr;
    const char* snapshot = nullptr;
    long snapshotAt = 0;
    int keySnapshots = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool ok = true;
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "-x") {
            speed = std::atoi(value());
            ok = speed >= -4 && speed <= 4;
        } else if (a == "-p") {
            paused = true;
        } else if (a == "-1") {
            steps = std::atoi(value());
            ok = steps > 0;
        } else if (a == "-s") {
            start = std::atoi(value());
            ok = start >= 0;
        } else if (a == "-m") {
            stream = true;
        } else if (a == "-X") {
            show = Show::kX11;
        } else if (a == "-w") {
            ok = std::sscanf(value(), "%dx%d", &winW, &winH) == 2 && winW > 0 && winH > 0;
            show = Show::kHeadless;
        } else if (a == "-0") {
            show = Show::kNowhere;
        } else if (a == "-n") {
            sound = false;
        } else if (a == "--wav") {
            const char* path = value();
            // The library's sound backend, chosen when the sound device opens.
            ok = *path && setenv("QLPLAYER_AUDIO", (std::string("wav:") + path).c_str(), 1) == 0;
        } else if (a == "--avi") {
            aviPath = value();
            ok = *aviPath != 0;
        } else if (a == "--3gp") {
            gpPath = value();
            ok = *gpPath != 0;
        } else if (a == "-q") {
            quiet = true;
        } else if (a == "--snapshot") {
            snapshot = value();
            ok = *snapshot != 0;
        } else if (a == "--at") {
            snapshotAt = std::atol(value());
            ok = snapshotAt >= 0;
        } else if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        } else if (a[0] != '-' && !file) {
            file = argv[i];
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "qlplay: bad argument %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (!file || (stream && start >= 0)) {
        Usage(stderr);
        return 2;
    }

    std::vector<BYTE> bytes;
    if (stream) {
        bytes = ReadAll(file);
        if (bytes.empty() || !QL_PLAY_OpenStream(kPort, nullptr, 0, kRingSize)) {
            std::fprintf(stderr, "qlplay: cannot read %s as a stream\n", file);
            return 1;
        }
    } else if (!QL_PLAY_SetFileRefCallBack(kPort, OnIndexReady, nullptr) || !QL_PLAY_OpenFile(kPort, file)) {
        std::fprintf(stderr, "qlplay: cannot open %s (error %u)\n", file, QL_PLAY_GetLastError(kPort));
        return 1;
    }
    HWND window = nullptr;
    XWindow xWindow;
    LONG shownW = 0, shownH = 0;  // the picture size the window was last given
    if (show == Show::kX11) {
        if (!xWindow.Open(kDefaultWidth, kDefaultHeight)) {
            std::fprintf(stderr, "qlplay: cannot open the X display\n");
            return 1;
        }
        window = xWindow.Handle();
        // The window learns of the file's end from the library's message.
        QL_PLAY_SetFileEndMsg(kPort, window, kFileEndMsg);
    } else {
        if (show == Show::kHeadless)
            window = QLW_CreateWindow(winW, winH, 0, 0);
        QL_PLAY_SetFileEndCallBack(kPort, OnFileEnd, nullptr);
    }
    if (sound)
        QL_PLAY_PlaySound(kPort);
    if (paused || steps > 0)
        QL_PLAY_Pause(kPort, 1);
    if (!QL_PLAY_Play(kPort, window)) {
        std::fprintf(stderr, "qlplay: cannot play (error %u)\n", QL_PLAY_GetLastError(kPort));
        return 1;
    }
    // The conversions run from here until the port stops.
    if (aviPath && !QL_PLAY_StartDataRecord(kPort, aviPath, QL_RECORD_AVI))
        std::fprintf(stderr, "qlplay: cannot convert into %s\n", aviPath);
    if (gpPath && !QL_PLAY_StartDataRecord(kPort, gpPath, QL_RECORD_3GP))
        std::fprintf(stderr, "qlplay: cannot convert into %s\n", gpPath);
    for (int i = 0; i < speed; ++i)
        QL_PLAY_Fast(kPort);
    for (int i = 0; i > speed; --i)
        QL_PLAY_Slow(kPort);
    if (!quiet && !stream)
        std::printf("%s: %u s, %u frames\n", file, QL_PLAY_GetFileTime(kPort), QL_PLAY_GetFileTotalFrames(kPort));
    bool indexShown = false;
    if (start >= 0) {
        // A start time lands on its frame once the index is there; without
        // one it goes by the share of the file's bytes.
        for (int waited = 0; !g_indexReady && waited < kIndexWaitMs; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!JumpTo(int64_t(start) * 1000))
            std::fprintf(stderr, "qlplay: cannot start at %d s\n", start);
        else if (!quiet)
            std::printf("start at %d s\n", start);
    }

    std::atomic<bool> quit{false}, pushed{false};
    std::thread pusher;
    if (stream) {
        pusher = std::thread([&] {
            for (size_t at = 0; at < bytes.size() && !quit;) {
                DWORD n = static_cast<DWORD>(std::min(kPushBlock, bytes.size() - at));
                if (QL_PLAY_InputData(kPort, bytes.data() + at, n))
                    at += n;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pushed = true;
        });
    }

    RawTerminal terminal;
    bool snapshotFailed = false;
    int idleRounds = 0;
    auto stepClock = std::chrono::steady_clock::now();
    while (!quit) {
        if (steps > 0 && std::chrono::steady_clock::now() - stepClock > std::chrono::milliseconds(250)) {
            QL_PLAY_OneByOne(kPort);
            stepClock = std::chrono::steady_clock::now();
            if (--steps == 0 && !paused)
                QL_PLAY_Play(kPort, window);
        }
        bool windowEnd = false;
        int key = xWindow.Pump(&windowEnd);
        if (windowEnd)
            break;
        if (show == Show::kX11 && QL_PLAY_GetPlayedFrames(kPort) > 0) {
            // Sized to the picture once one was shown, and again when the
            // picture's size changes; the user may resize it in between.
            LONG w = 0, h = 0;
            if (QL_PLAY_GetPictureSize(kPort, &w, &h) && w > 0 && h > 0 && (w != shownW || h != shownH)) {
                xWindow.Resize(w, h);
                shownW = w;
                shownH = h;
            }
        }
        if (!key)
            key = terminal.Key(50, xWindow.Fd());
        if (g_indexReady && !indexShown && !quiet) {
            std::printf("\r%s: indexed, %u s, %u frames, %u key frames\n", file, QL_PLAY_GetFileTime(kPort),
                        QL_PLAY_GetFileTotalFrames(kPort), KeyFrameCount());
            indexShown = true;
        }
        switch (key) {
        case ' ':
            paused = !paused;
            QL_PLAY_Pause(kPort, paused ? 1 : 0);
            break;
        case '.':
            QL_PLAY_OneByOne(kPort);
            paused = true;
            break;
        case ',':
            if (QL_PLAY_OneByOneBack(kPort))
                paused = true;
            break;
        case '[':
        case ']':
            if (!stream)
                JumpTo(int64_t(QL_PLAY_GetPlayedTimeEx(kPort)) + (key == ']' ? 1 : -1) * int64_t(kJumpMs));
            break;
        case '+':
            if (QL_PLAY_Fast(kPort))
                ++speed;
            break;
        case '-':
            if (QL_PLAY_Slow(kPort))
                --speed;
            break;
        case 's': {
            const std::string name = "qlplay-" + std::to_string(++keySnapshots) + ".jpg";
            const BOOL saved = QL_PLAY_CatchPic(kPort, name.c_str());
            std::fprintf(stderr, saved ? "\nqlplay: saved %s\n" : "\nqlplay: cannot save %s\n", name.c_str());
            break;
        }
        case 'q':
            quit = true;
            break;
        default:
            break;
        }
        if (snapshot && QL_PLAY_GetPlayedTimeEx(kPort) >= DWORD(snapshotAt)) {
            if (!QL_PLAY_CatchPic(kPort, snapshot)) {
                std::fprintf(stderr, "qlplay: cannot save the snapshot %s\n", snapshot);
                snapshotFailed = true;
            }
            snapshot = nullptr;
        }
        if (!quiet)
            Progress(paused, speed);
        if (g_fileEnd)
            break;
        // A stream ends when every pushed byte was read and nothing waits to be shown.
        bool drained = stream && pushed && QL_PLAY_GetSourceBufferRemain(kPort) == 0 &&
                       QL_PLAY_GetBufferValue(kPort, QL_BUF_VIDEO_RENDER) == 0;
        idleRounds = drained && !paused ? idleRounds + 1 : 0;
        if (idleRounds > 20)
            break;
    }
    quit = true;
    if (pusher.joinable())
        pusher.join();
    if (!quiet) {
        Progress(paused, speed);
        std::printf("\nshown %u pictures\n", QL_PLAY_GetPlayedFrames(kPort));
    }
    QL_PLAY_Stop(kPort);
    if (stream)
        QL_PLAY_CloseStream(kPort);
    else
        QL_PLAY_CloseFile(kPort);
    if (show == Show::kHeadless && window)
        QLW_DestroyWindow(window);
    if (snapshot)
        std::fprintf(stderr, "qlplay: the snapshot %s was not taken: playing ended before %ld ms\n", snapshot,
                     snapshotAt);
    return snapshotFailed || snapshot ? 1 : 0;
}
