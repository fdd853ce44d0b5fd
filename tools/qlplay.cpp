// qlplay: plays a recording through libqlplayer.so and shows the progress on
// the terminal. In stream mode it pushes the file's bytes as a live source
// would. Keys while playing: space pauses and resumes, '.' steps one picture,
// '+' and '-' change the speed, 'q' quits.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

std::atomic<bool> g_fileEnd{false};

void QL_CALL OnFileEnd(LONG, void*) { g_fileEnd = true; }

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: qlplay [options] FILE\n"
                 "  -x STEPS   speed: STEPS steps up (1..4) or down (-1..-4) from normal\n"
                 "  -p         start paused\n"
                 "  -1 N       show the first N pictures one by one, then play on\n"
                 "  -m         stream mode: push the file's bytes with QL_PLAY_InputData\n"
                 "  -w WxH     show into a headless window of that size (default: no window)\n"
                 "  -n         no sound\n"
                 "  --wav PATH write the sound to the WAV file PATH instead of playing it\n"
                 "  -q         no progress line\n"
                 "keys: space pause/resume, . step, + faster, - slower, q quit\n");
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
    // A key pressed within ms, or 0.
    int Key(int ms) const {
        if (!m_active) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return 0;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return 0;
        char c = 0;
        return read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
    }

private:
    termios m_saved{};
    bool m_active = false;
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
    std::printf("\rframes %6u  time %4u.%03u s  rate %3u fps  %ldx%ld  speed %+d%s   ", QL_PLAY_GetPlayedFrames(kPort),
                ms / 1000, ms % 1000, QL_PLAY_GetCurrentFrameRate(kPort), long(w), long(h), speed,
                paused ? "  paused" : "");
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    int speed = 0, steps = 0;
    bool paused = false, stream = false, sound = true, quiet = false;
    int winW = 0, winH = 0;
    const char* file = nullptr;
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
        } else if (a == "-m") {
            stream = true;
        } else if (a == "-w") {
            ok = std::sscanf(value(), "%dx%d", &winW, &winH) == 2 && winW > 0 && winH > 0;
        } else if (a == "-n") {
            sound = false;
        } else if (a == "--wav") {
            const char* path = value();
            // The library's sound backend, chosen when the sound device opens.
            ok = *path && setenv("QLPLAYER_AUDIO", (std::string("wav:") + path).c_str(), 1) == 0;
        } else if (a == "-q") {
            quiet = true;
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
    if (!file) {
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
    } else if (!QL_PLAY_OpenFile(kPort, file)) {
        std::fprintf(stderr, "qlplay: cannot open %s (error %u)\n", file, QL_PLAY_GetLastError(kPort));
        return 1;
    }
    HWND window = winW > 0 ? QLW_CreateWindow(winW, winH, 0, 0) : nullptr;
    QL_PLAY_SetFileEndCallBack(kPort, OnFileEnd, nullptr);
    if (sound)
        QL_PLAY_PlaySound(kPort);
    if (paused || steps > 0)
        QL_PLAY_Pause(kPort, 1);
    if (!QL_PLAY_Play(kPort, window)) {
        std::fprintf(stderr, "qlplay: cannot play (error %u)\n", QL_PLAY_GetLastError(kPort));
        return 1;
    }
    for (int i = 0; i < speed; ++i)
        QL_PLAY_Fast(kPort);
    for (int i = 0; i > speed; --i)
        QL_PLAY_Slow(kPort);
    if (!quiet && !stream)
        std::printf("%s: %u s, %u frames\n", file, QL_PLAY_GetFileTime(kPort), QL_PLAY_GetFileTotalFrames(kPort));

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
    int idleRounds = 0;
    auto stepClock = std::chrono::steady_clock::now();
    while (!quit) {
        if (steps > 0 && std::chrono::steady_clock::now() - stepClock > std::chrono::milliseconds(250)) {
            QL_PLAY_OneByOne(kPort);
            stepClock = std::chrono::steady_clock::now();
            if (--steps == 0 && !paused)
                QL_PLAY_Play(kPort, window);
        }
        switch (terminal.Key(50)) {
        case ' ':
            paused = !paused;
            QL_PLAY_Pause(kPort, paused ? 1 : 0);
            break;
        case '.':
            QL_PLAY_OneByOne(kPort);
            paused = true;
            break;
        case '+':
            if (QL_PLAY_Fast(kPort))
                ++speed;
            break;
        case '-':
            if (QL_PLAY_Slow(kPort))
                --speed;
            break;
        case 'q':
            quit = true;
            break;
        default:
            break;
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
        std::printf("\n");
    }
    QL_PLAY_Stop(kPort);
    if (stream)
        QL_PLAY_CloseStream(kPort);
    else
        QL_PLAY_CloseFile(kPort);
    if (window)
        QLW_DestroyWindow(window);
    return 0;
}
