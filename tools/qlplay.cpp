// qlplay: plays a recording through libqlplayer.so into a window of the X
// display (or a headless window, or none) and shows the progress on the
// terminal. In stream mode it pushes the file's bytes as a live source would.
// Keys while playing, on the terminal or in the window: space pauses and
// resumes, '.' steps one picture and ',' one back, '[' and ']' jump 10 s
// back and ahead, '+' and '-' change the speed, 's' saves a snapshot, 'q'
// quits. A file is indexed while it plays, which gives its length, frame
// count and exact jumps; a file whose format has no index is placed by the
// share of its bytes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// The largest headless window the library makes.
constexpr int kMaxHeadless = 16384;
constexpr DWORD kJumpMs = 10000;
constexpr int kIndexWaitMs = 10000;  // how long a start time waits for the index
constexpr int kRateWaitMs = 5000;    // and, without one, for a group of pictures

std::atomic<bool> g_fileEnd{false};
std::atomic<bool> g_indexReady{false};
// What the port demultiplexed: video frames (and the codec of the last) and
// sound frames, to tell why nothing played; every frame's bytes and the
// pictures' rate, to place a time in a file without an index.
std::atomic<unsigned> g_videoFrames{0}, g_soundFrames{0};
std::atomic<int> g_videoCodec{0};
std::atomic<int> g_pictureRate{0};
long long g_fileBytes = 0;

// The bytes of the recording per picture, from the frames demultiplexed:
// over the whole groups from the first key frame seen to the last, or over
// every frame while only one key frame came (a key frame outweighs the
// pictures after it).
class BytesPerPicture {
public:
    void Add(bool picture, bool key, uint64_t bytes) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (picture && key) {
            if (m_keys++ == 0)
                m_first = m_all;
            m_last = m_all;
        }
        m_all.bytes += bytes;
        m_all.pictures += picture ? 1 : 0;
    }
    // Two key frames came: a whole group was seen.
    bool Whole() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_keys >= 2;
    }
    // 0 before two pictures.
    double Get() const {
        std::lock_guard<std::mutex> lock(m_lock);
        const Sums& from = m_keys >= 2 ? m_first : Sums{};
        const Sums& to = m_keys >= 2 ? m_last : m_all;
        const uint64_t pictures = to.pictures - from.pictures;
        return pictures >= 2 ? double(to.bytes - from.bytes) / double(pictures) : 0.0;
    }

private:
    struct Sums {
        uint64_t bytes = 0;
        uint64_t pictures = 0;
    };
    mutable std::mutex m_lock;
    Sums m_all, m_first, m_last;
    unsigned m_keys = 0;
};
BytesPerPicture g_bytesPerPicture;
// The key given with -k, set before the port plays; how often the decoder
// asked for one.
std::string g_key;
std::atomic<int> g_keyAsks{0};

void QL_CALL OnFileEnd(LONG, void*) { g_fileEnd = true; }
void QL_CALL OnIndexReady(LONG, void*) { g_indexReady = true; }

// The decoder asks when its key does not open a frame. The key given is
// handed over once more (a key set here decodes the same frame); asked
// again, it is the wrong key.
void QL_CALL OnKeyNeeded(LONG port, LONG, void*) {
    if (++g_keyAsks == 1 && !g_key.empty())
        QL_PLAY_SetDecodePassword(port, g_key.c_str());
}

// Key frames in the file's index: the block holds a header and one record
// per key frame, the end record last.
DWORD KeyFrameCount() {
    DWORD size = 0;
    QL_PLAY_GetRefValue(kPort, nullptr, &size);
    return size >= 40 ? (size - 20) / 20 - 1 : 0;
}

// The pictures' rate the frames demultiplexed last give (25 when they give
// none).
int PictureRate() {
    const int rate = g_pictureRate;
    return rate >= 1 && rate <= 100 ? rate : 25;
}

// The share of the file's bytes a millisecond of the recording takes; 0
// before two pictures were demultiplexed.
double ShareOfAMillisecond() {
    if (g_fileBytes <= 0)
        return 0;
    return g_bytesPerPicture.Get() * PictureRate() / 1000.0 / double(g_fileBytes);
}

// A length is known from the index, or from the file's head and tail when
// its format has an index (which is then being built).
bool LengthKnown() { return QL_PLAY_GetFileTime(kPort) > 0; }

// Where a file without an index plays, as a share of its bytes: the share
// jumped to last, and the pictures shown since (the bytes read run ahead of
// them by a whole read).
double g_placeShare = 0;
DWORD g_placeShown = 0;

double ShareNow(double perMs) {
    const DWORD shown = QL_PLAY_GetPlayedFrames(kPort);
    if (shown < g_placeShown)
        g_placeShown = 0;  // a new start counts afresh
    return g_placeShare + double(shown - g_placeShown) * 1000.0 / PictureRate() * perMs;
}

bool GoToShare(double share) {
    share = std::clamp(share, 0.0, 1.0);
    if (!QL_PLAY_SetPlayPos(kPort, float(share)))
        return false;
    g_placeShare = share;
    g_placeShown = QL_PLAY_GetPlayedFrames(kPort);
    return true;
}

// Moves to ms from the file's start, within the file: the library places
// the time by its index or length, else it goes by the share of the bytes.
bool JumpTo(int64_t ms) {
    if (!LengthKnown()) {
        const double perMs = ShareOfAMillisecond();
        return perMs > 0 && GoToShare(double(ms) * perMs);
    }
    const int64_t end = int64_t(QL_PLAY_GetFileTime(kPort)) * 1000;
    return QL_PLAY_SetPlayedTimeEx(kPort, DWORD(std::clamp<int64_t>(ms, 0, end))) != 0;
}

// Moves by ms (back when negative) from where the port plays.
bool JumpBy(int64_t ms) {
    if (LengthKnown())
        return JumpTo(int64_t(QL_PLAY_GetPlayedTimeEx(kPort)) + ms);
    const double perMs = ShareOfAMillisecond();
    return perMs > 0 && GoToShare(ShareNow(perMs) + double(ms) * perMs);
}

void QL_CALL OnDemuxed(LONG, BYTE*, LONG nSize, DemuxFrameInfo* info, void*, void*) {
    if (!info)
        return;
    g_bytesPerPicture.Add(info->nType == 1, info->nSubType == 1, uint64_t(std::max<LONG>(nSize, 0)));
    if (info->nType == 1) {
        g_videoCodec = info->nEncodeType;
        g_pictureRate = info->nFrameRate;
        ++g_videoFrames;
    } else if (info->nType == 2) {
        ++g_soundFrames;
    }
}

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: qlplay [options] FILE\n"
                 "  -x STEPS   speed: STEPS steps up (1..4) or down (-1..-4) from normal\n"
                 "  -p         start paused\n"
                 "  -1 N       show the first N pictures one by one, then play on\n"
                 "  -s SECONDS start SECONDS into the file (by the share of its bytes when it has no index)\n"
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
                 "  -k KEY     the key of encrypted SVAC video\n"
                 "  --version  the library's version\n"
                 "keys: space pause/resume, . step, , step back, [ ] 10 s back and ahead,\n"
                 "      + faster, - slower, s snapshot, q quit\n");
}

// A whole decimal number in [lo, hi].
bool ParseInt(const char* text, long lo, long hi, int* out) {
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// WxH, each a whole number in [1, max].
bool ParseSize(const char* text, int max, int* w, int* h) {
    const char* x = text ? std::strchr(text, 'x') : nullptr;
    if (!x)
        return false;
    const std::string width(text, x);
    return ParseInt(width.c_str(), 1, max, w) && ParseInt(x + 1, 1, max, h);
}

// Whether the sound can be written to path: the file opens for writing. A
// file that was not there before is removed again.
bool CanWrite(const char* path, std::string* why) {
    struct stat st;
    const bool existed = stat(path, &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        *why = "it is a folder";
        return false;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0644);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    close(fd);
    if (!existed)
        unlink(path);
    return true;
}

// Whether the ALSA playback device opens now; ALSA's own messages stay off
// the terminal.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
bool AlsaOpens(const std::string& device) {
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

// Where the library's sound goes, said as the user reads it. The library
// picks its backend from QLPLAYER_AUDIO when the sound device opens; a
// backend that cannot play is replaced by "null" here, so that what is said
// is what happens.
std::string ChooseSound(bool sound) {
    if (!sound)
        return "nowhere (-n)";
    const char* env = std::getenv("QLPLAYER_AUDIO");
    const std::string value = env ? env : "";
    if (value.rfind("wav:", 0) == 0)
        return "the WAV file " + value.substr(4);
    if (value == "null")
        return "nowhere (QLPLAYER_AUDIO=null)";
    if (value.empty() || value == "alsa" || value.rfind("alsa:", 0) == 0) {
        const std::string device = value.size() > 5 ? value.substr(5) : "default";
        if (AlsaOpens(device))
            return "the ALSA device " + device;
        setenv("QLPLAYER_AUDIO", "null", 1);
        return "nowhere: the ALSA device " + device + " does not open";
    }
    setenv("QLPLAYER_AUDIO", "null", 1);
    return "nowhere: QLPLAYER_AUDIO=" + value + " names no sound backend";
}

// The decoder module of a video codec, or null for a codec the library
// decodes itself.
const char* ModuleOf(int codec) {
    switch (codec) {
    case 1:
        return "libdllmpeg4.so";
    case 2:
        return "libf264.so";
    default:
        return nullptr;
    }
}

const char* CodecName(int codec) {
    switch (codec) {
    case 1:
        return "MPEG-4";
    case 2:
        return "H.264";
    case 5:
    case 6:
        return "SVAC";
    default:
        return "unknown";
    }
}

// The folder of the loaded libqlplayer.so, where it looks for its modules.
std::string LibraryFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&QL_PLAY_Play), &info) || !info.dli_fname)
        return "";
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// What the decoder's asks for a key say, or empty while it has not asked
// (or asked once and took the key given).
std::string KeyTrouble(const char* path) {
    if (g_keyAsks == 0 || (g_keyAsks == 1 && !g_key.empty()))
        return "";
    return g_key.empty() ? std::string("the video of ") + path + " is encrypted: give its key with -k KEY"
                         : std::string("the key given with -k does not open the video of ") + path;
}

// Why nothing of path played, after the port played it to its end.
std::string WhyNothingPlayed(const char* path) {
    const unsigned video = g_videoFrames.load();
    if (video == 0 && g_indexReady)
        return std::string("no frames of ") + path + " play: the library indexes its records, but plays none of them";
    if (video == 0)
        return std::string("no frames found in ") + path + ": it is not a recording qlplay can play";
    const std::string key = KeyTrouble(path);
    if (!key.empty())
        return key;
    const int codec = g_videoCodec.load();
    const char* module = ModuleOf(codec);
    if (module) {
        const std::string folder = LibraryFolder();
        if (!folder.empty() && access((folder + "/" + module).c_str(), R_OK) != 0)
            return std::string("no decoder for the ") + CodecName(codec) + " video of " + path + ": " + module +
                   " is not in " + folder;
    }
    return std::string("none of the ") + std::to_string(video) + " " + CodecName(codec) + " video frames of " +
           path + " decoded";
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

// X errors on qlplay's own connection (a request to its window after
// someone else destroyed it) are not fatal: the window's end is seen as
// DestroyNotify. The library keeps its own connection and errors apart.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A window of its own on the X display, titled "qlplay": the library draws
// into it and posts the file-end message to it.
class XWindow {
public:
    ~XWindow() {
        if (!m_display)
            return;
        if (!m_gone)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool Open(int width, int height) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        XSetErrorHandler(&IgnoreXError);
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, unsigned(width),
                                       unsigned(height), 0, BlackPixel(m_display, screen),
                                       BlackPixel(m_display, screen));
        XStoreName(m_display, m_window, "qlplay");
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_delete = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        m_message = XInternAtom(m_display, "_QLPLAYER_MSG", False);
        XSetWMProtocols(m_display, m_window, &m_delete, 1);
        XSelectInput(m_display, m_window, ExposureMask | KeyPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XFlush(m_display);
        return true;
    }
    HWND Handle() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(m_window)); }
    Display* Raw() const { return m_display; }
    int Fd() const { return m_display ? ConnectionNumber(m_display) : -1; }
    void Resize(int width, int height) {
        if (m_gone)
            return;
        XResizeWindow(m_display, m_window, unsigned(width), unsigned(height));
        XFlush(m_display);
    }
    // Handles what arrived: a key typed in the window is returned (0 for
    // none). The file-end message sets *pFileEnd; the window closed by the
    // window manager (WM_DELETE_WINDOW) or destroyed by another client sets
    // *pClosed.
    int Pump(bool* pFileEnd, bool* pClosed) {
        int key = 0;
        while (m_display && XPending(m_display) > 0) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.type == ClientMessage) {
                const long what = ev.xclient.data.l[0];
                if (ev.xclient.message_type == m_message && what == long(kFileEndMsg))
                    *pFileEnd = true;
                else if (ev.xclient.message_type == m_protocols && ev.xclient.format == 32 &&
                         Atom(what) == m_delete)
                    *pClosed = true;
            } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == m_window) {
                m_gone = true;
                *pClosed = true;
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
    bool m_gone = false;  // destroyed by another client
    Atom m_protocols = 0;
    Atom m_delete = 0;
    Atom m_message = 0;
};

// Why path cannot be played, or empty when it is a regular file qlplay can
// read; *pSize receives its size.
std::string CheckInput(const char* path, long long* pSize) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st;
    std::string why;
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    else if (st.st_size == 0)
        why = "it is empty";
    *pSize = st.st_size;
    close(fd);
    return why;
}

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

// The progress: on a terminal one line rewritten in place, each field
// keeping its width so that nothing of a longer earlier line is left at its
// end; elsewhere (a log) a line a second and one at the end.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet) : m_quiet(quiet), m_live(isatty(STDOUT_FILENO) == 1) {}

    // Shown now on a terminal, else when a second passed since the last
    // line or at the end.
    void Show(bool paused, int speed, bool atEnd = false) {
        if (m_quiet)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!m_live && !atEnd && now - m_last < std::chrono::seconds(1))
            return;
        m_last = now;
        Print(paused, speed);
        m_open = m_live;
    }
    // Ends a line rewritten in place, so that what comes next starts on a
    // line of its own.
    void Break() {
        if (m_open)
            std::printf("\n");
        std::fflush(stdout);
        m_open = false;
    }

private:
    void Print(bool paused, int speed) const {
        LONG w = 0, h = 0;
        QL_PLAY_GetPictureSize(kPort, &w, &h);
        const DWORD ms = QL_PLAY_GetPlayedTimeEx(kPort);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        // With an index the frame shown and the file's frames, else the
        // pictures shown so far; the file's length and frames when known.
        const DWORD total = QL_PLAY_GetFileTotalFrames(kPort);
        const DWORD length = QL_PLAY_GetFileTime(kPort);
        // Before the first picture of an indexed file no frame is shown yet.
        const DWORD frame = g_indexReady ? QL_PLAY_GetCurrentFrameNum(kPort) : QL_PLAY_GetPlayedFrames(kPort);
        char frameText[32], timeText[48];
        std::snprintf(frameText, sizeof frameText, "%6s%s",
                      frame == static_cast<DWORD>(-1) ? "-" : std::to_string(frame).c_str(),
                      total ? ("/" + std::to_string(total)).c_str() : "");
        std::snprintf(timeText, sizeof timeText, "%4u.%03u%s s", ms / 1000, ms % 1000,
                      length ? ("/" + std::to_string(length)).c_str() : "");
        std::printf("%sframe %-13s  time %-15s  rate %3u fps  %-9s  speed %+d  %-6s%s", m_live ? "\r" : "",
                    frameText, timeText, QL_PLAY_GetCurrentFrameRate(kPort), size.c_str(), speed,
                    paused ? "paused" : "", m_live ? "" : "\n");
        std::fflush(stdout);
    }

    const bool m_quiet;
    const bool m_live;
    bool m_open = false;  // a line rewritten in place is on the terminal
    std::chrono::steady_clock::time_point m_last{};
};

// The library's version and where it was loaded from.
void PrintVersion() {
    const DWORD v = QL_PLAY_GetSdkVersion();
    Dl_info info{};
    const bool found = dladdr(reinterpret_cast<void*>(&QL_PLAY_GetSdkVersion), &info) && info.dli_fname;
    std::printf("libqlplayer %u.%u.%u%s%s%s\n", v >> 24, (v >> 16) & 0xFF, v & 0xFFFF, found ? " (" : "",
                found ? info.dli_fname : "", found ? ")" : "");
}

// The speed steps applied from normal speed.
void ApplySpeed(int speed) {
    for (int i = 0; i < speed; ++i)
        QL_PLAY_Fast(kPort);
    for (int i = 0; i > speed; --i)
        QL_PLAY_Slow(kPort);
}
}  // namespace

int main(int argc, char** argv) {
    int speed = 0, steps = 0, start = -1;
    bool paused = false, stream = false, sound = true, quiet = false;
    int winW = 0, winH = 0;
    const char* display = std::getenv("DISPLAY");
    enum class Show { kX11, kHeadless, kNowhere } show = display && *display ? Show::kX11 : Show::kNowhere;
    const char* file = nullptr;
    const char* wav = nullptr;
    const char* aviPath = nullptr;
    const char* gpPath = nullptr;
    const char* snapshot = nullptr;
    int snapshotAt = 0;
    int keySnapshots = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* bad = nullptr;  // what is wrong with the argument
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "-x") {
            if (!ParseInt(value(), -4, 4, &speed))
                bad = "needs a whole number of steps from -4 to 4";
        } else if (a == "-p") {
            paused = true;
        } else if (a == "-1") {
            if (!ParseInt(value(), 1, INT_MAX, &steps))
                bad = "needs a whole number of pictures above 0";
        } else if (a == "-s") {
            if (!ParseInt(value(), 0, INT_MAX, &start))
                bad = "needs a whole number of seconds";
        } else if (a == "-m") {
            stream = true;
        } else if (a == "-X") {
            show = Show::kX11;
        } else if (a == "-w") {
            if (!ParseSize(value(), kMaxHeadless, &winW, &winH))
                bad = "needs a size WxH, each from 1 to 16384";
            show = Show::kHeadless;
        } else if (a == "-0") {
            show = Show::kNowhere;
        } else if (a == "-n") {
            sound = false;
        } else if (a == "--wav") {
            wav = value();
            if (!wav || !*wav)
                bad = "needs a file name";
        } else if (a == "--avi") {
            aviPath = value();
            if (!aviPath || !*aviPath)
                bad = "needs a file name";
        } else if (a == "--3gp") {
            gpPath = value();
            if (!gpPath || !*gpPath)
                bad = "needs a file name";
        } else if (a == "-q") {
            quiet = true;
        } else if (a == "--snapshot") {
            snapshot = value();
            if (!snapshot || !*snapshot)
                bad = "needs a file name";
        } else if (a == "--at") {
            if (!ParseInt(value(), 0, INT_MAX, &snapshotAt))
                bad = "needs a whole number of milliseconds";
        } else if (a == "-k") {
            const char* key = value();
            if (!key || !*key)
                bad = "needs a key";
            else
                g_key = key;
        } else if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        } else if (a == "--version") {
            PrintVersion();
            return 0;
        } else if (a[0] != '-' && !file) {
            file = argv[i];
        } else {
            bad = a[0] == '-' ? "is no option" : "is a second file";
        }
        if (bad) {
            std::fprintf(stderr, "qlplay: %s %s\n", a.c_str(), bad);
            Usage(stderr);
            return 2;
        }
    }
    if (!file || (stream && start >= 0)) {
        if (file)
            std::fprintf(stderr, "qlplay: -s needs a file, not a stream (-m)\n");
        Usage(stderr);
        return 2;
    }
    if (wav && sound) {
        std::string why;
        if (!CanWrite(wav, &why)) {
            std::fprintf(stderr, "qlplay: cannot write the sound to %s: %s\n", wav, why.c_str());
            return 1;
        }
        // The library's sound backend, chosen when the sound device opens.
        setenv("QLPLAYER_AUDIO", (std::string("wav:") + wav).c_str(), 1);
    }

    long long fileSize = 0;
    const std::string why = CheckInput(file, &fileSize);
    if (!why.empty()) {
        std::fprintf(stderr, "qlplay: cannot open %s: %s\n", file, why.c_str());
        return 1;
    }
    std::vector<BYTE> bytes;
    if (stream) {
        bytes = ReadAll(file);
        if (bytes.empty() || !QL_PLAY_OpenStream(kPort, nullptr, 0, kRingSize)) {
            std::fprintf(stderr, "qlplay: cannot read %s as a stream: %s\n", file,
                         bytes.empty() ? std::strerror(errno) : "the library refuses a stream");
            return 1;
        }
    } else if (!QL_PLAY_SetFileRefCallBack(kPort, OnIndexReady, nullptr) || !QL_PLAY_OpenFile(kPort, file)) {
        std::fprintf(stderr, "qlplay: cannot open %s: not a recording the library opens (%lld bytes)\n",
                     file, fileSize);
        return 1;
    }
    g_fileBytes = fileSize;
    QL_PLAY_SetDemuxCallBack(kPort, OnDemuxed, nullptr);
    // As a host gives it: after the open, before the port plays.
    if (!g_key.empty())
        QL_PLAY_SetDecodePassword(kPort, g_key.c_str());
    QL_PLAY_SetNeedDecodePasswordCallbackFun(kPort, OnKeyNeeded, nullptr);

    HWND window = nullptr;
    XWindow xWindow;
    LONG shownW = 0, shownH = 0;  // the picture size the window was last given
    std::string pictures;
    if (show == Show::kX11) {
        if (!xWindow.Open(kDefaultWidth, kDefaultHeight)) {
            std::fprintf(stderr, "qlplay: cannot open the X display \"%s\" (-w WxH plays into a headless window, -0 nowhere)\n",
                         display ? display : "");
            return 1;
        }
        window = xWindow.Handle();
        pictures = std::string("a window on the X display ") + DisplayString(xWindow.Raw());
        // The window learns of the file's end from the library's message.
        QL_PLAY_SetFileEndMsg(kPort, window, kFileEndMsg);
    } else {
        if (show == Show::kHeadless) {
            window = QLW_CreateWindow(winW, winH, 0, 0);
            if (!window) {
                std::fprintf(stderr, "qlplay: cannot make a headless window of %dx%d\n", winW, winH);
                return 1;
            }
            pictures = "a headless window of " + std::to_string(winW) + "x" + std::to_string(winH);
        } else {
            pictures = display && *display ? "nowhere (-0)" : "nowhere: no X display (DISPLAY is not set)";
        }
        QL_PLAY_SetFileEndCallBack(kPort, OnFileEnd, nullptr);
    }
    const std::string soundGoes = ChooseSound(sound);
    if (!quiet)
        std::printf("pictures to %s, sound to %s\n", pictures.c_str(), soundGoes.c_str());
    if (sound)
        QL_PLAY_PlaySound(kPort);
    // Paused from the first picture on, except where a start time in a file
    // without a length needs pictures to play first, for the bytes' rate.
    const bool pauseAtStart = (paused || steps > 0) && !(start >= 0 && !LengthKnown());
    if (pauseAtStart)
        QL_PLAY_Pause(kPort, 1);
    if (!QL_PLAY_Play(kPort, window)) {
        std::fprintf(stderr, "qlplay: cannot play %s (error %u)\n", file, QL_PLAY_GetLastError(kPort));
        return 1;
    }
    auto closePort = [&] {
        QL_PLAY_Stop(kPort);
        if (stream)
            QL_PLAY_CloseStream(kPort);
        else
            QL_PLAY_CloseFile(kPort);
        if (show == Show::kHeadless && window)
            QLW_DestroyWindow(window);
    };
    // The conversions run from here until the port stops.
    if (aviPath && !QL_PLAY_StartDataRecord(kPort, aviPath, QL_RECORD_AVI))
        std::fprintf(stderr, "qlplay: cannot convert into %s\n", aviPath);
    if (gpPath && !QL_PLAY_StartDataRecord(kPort, gpPath, QL_RECORD_3GP)) {
        std::fprintf(stderr,
                     "qlplay: cannot convert into %s: a 3GP file takes H.264 video, and this recording's is "
                     "another (or the file cannot be made)\n",
                     gpPath);
        closePort();
        return 1;
    }
    ApplySpeed(speed);
    if (!quiet && !stream) {
        if (LengthKnown() || QL_PLAY_GetFileTotalFrames(kPort) > 0)
            std::printf("%s: %u s, %u frames\n", file, QL_PLAY_GetFileTime(kPort), QL_PLAY_GetFileTotalFrames(kPort));
        else
            std::printf("%s: length unknown\n", file);
    }
    bool indexShown = false;
    if (start >= 0) {
        // A start time lands on its frame once the index is there. A format
        // with an index tells its length from the file's head and tail while
        // the index is built; without one, the time goes by the share of the
        // bytes, at the rate of the first whole group of pictures.
        for (int waited = 0; !g_indexReady && !g_fileEnd; waited += 10) {
            if (LengthKnown() ? waited >= kIndexWaitMs : g_bytesPerPicture.Whole() || waited >= kRateWaitMs)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!JumpTo(int64_t(start) * 1000))
            std::fprintf(stderr, "qlplay: cannot start at %d s\n", start);
        else if (!quiet)
            std::printf("start at %d s\n", start);
        if ((paused || steps > 0) && !pauseAtStart)
            QL_PLAY_Pause(kPort, 1);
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

    // Single steps leave the port in step mode, which only a new start
    // leaves (and that start is at normal speed again).
    bool stepped = steps > 0;
    auto resume = [&] {
        if (stepped) {
            QL_PLAY_Play(kPort, window);
            ApplySpeed(speed);
            stepped = false;
        }
        QL_PLAY_Pause(kPort, 0);
        paused = false;
    };
    RawTerminal terminal;
    ProgressLine progress(quiet);
    bool keyTroubleSaid = false;
    int idleRounds = 0;
    bool userEnded = false, ended = false;
    bool snapshotFailed = false;
    auto stepClock = std::chrono::steady_clock::now();
    while (!quit) {
        if (steps > 0 && std::chrono::steady_clock::now() - stepClock > std::chrono::milliseconds(250)) {
            QL_PLAY_OneByOne(kPort);
            stepClock = std::chrono::steady_clock::now();
            if (--steps == 0 && !paused)
                resume();
        }
        bool windowEnd = false, closed = false;
        int key = xWindow.Pump(&windowEnd, &closed);
        if (closed) {
            userEnded = true;
            break;
        }
        if (windowEnd) {
            ended = true;
            break;
        }
        if (g_indexReady && !indexShown && !quiet) {
            progress.Break();
            std::printf("%s: indexed, %u s, %u frames, %u key frames\n", file, QL_PLAY_GetFileTime(kPort),
                        QL_PLAY_GetFileTotalFrames(kPort), KeyFrameCount());
            indexShown = true;
        }
        if (!keyTroubleSaid && !KeyTrouble(file).empty()) {
            progress.Break();
            std::fprintf(stderr, "qlplay: %s\n", KeyTrouble(file).c_str());
            keyTroubleSaid = true;
        }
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
        switch (key) {
        case ' ':
            // The user takes over from the first pictures' steps.
            steps = 0;
            if (paused) {
                resume();
            } else {
                QL_PLAY_Pause(kPort, 1);
                paused = true;
            }
            break;
        case '.':
            steps = 0;
            QL_PLAY_OneByOne(kPort);
            stepped = true;
            paused = true;
            break;
        case ',':
            steps = 0;
            if (QL_PLAY_OneByOneBack(kPort)) {
                stepped = true;
                paused = true;
            }
            break;
        case '[':
        case ']':
            if (!stream)
                JumpBy((key == ']' ? 1 : -1) * int64_t(kJumpMs));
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
            progress.Break();
            std::fprintf(stderr, saved ? "qlplay: saved %s\n" : "qlplay: cannot save %s\n", name.c_str());
            break;
        }
        case 'q':
            userEnded = true;
            quit = true;
            break;
        default:
            break;
        }
        progress.Show(paused, speed);
        if (snapshot && QL_PLAY_GetPlayedTimeEx(kPort) >= DWORD(snapshotAt)) {
            if (!QL_PLAY_CatchPic(kPort, snapshot)) {
                std::fprintf(stderr, "qlplay: cannot save the snapshot %s\n", snapshot);
                snapshotFailed = true;
            }
            snapshot = nullptr;
        }
        if (g_fileEnd) {
            ended = true;
            break;
        }
        // A stream ends when every pushed byte was read and nothing waits to be shown.
        bool drained = stream && pushed && QL_PLAY_GetSourceBufferRemain(kPort) == 0 &&
                       QL_PLAY_GetBufferValue(kPort, QL_BUF_VIDEO_RENDER) == 0;
        idleRounds = drained && !paused ? idleRounds + 1 : 0;
        if (idleRounds > 20) {
            ended = true;
            break;
        }
    }
    quit = true;
    if (pusher.joinable())
        pusher.join();
    if (!quiet) {
        progress.Show(paused, speed, true);
        progress.Break();
        std::printf("shown %u pictures\n", QL_PLAY_GetPlayedFrames(kPort));
        std::fflush(stdout);
    }
    const DWORD shown = QL_PLAY_GetPlayedFrames(kPort);
    closePort();
    // Played to its end without a picture: a recording with video that did
    // not decode, or no recording at all (one of sound alone plays).
    if (ended && !userEnded && shown == 0 && (g_videoFrames > 0 || g_soundFrames == 0)) {
        const std::string whyNot = WhyNothingPlayed(file);
        if (!keyTroubleSaid || whyNot != KeyTrouble(file))
            std::fprintf(stderr, "qlplay: %s\n", whyNot.c_str());
        return 1;
    }
    if (snapshot)
        std::fprintf(stderr, "qlplay: the snapshot %s was not taken: playing ended before %d ms\n", snapshot,
                     snapshotAt);
    // A stream shows its codec only as it plays: a 3GP file of another
    // codec's video is refused then, and leaves no file.
    const bool gpMissing = gpPath && access(gpPath, F_OK) != 0;
    if (gpMissing)
        std::fprintf(stderr, "qlplay: nothing was converted into %s: a 3GP file takes H.264 video, and none played\n",
                     gpPath);
    return snapshotFailed || snapshot || gpMissing ? 1 : 0;
}
