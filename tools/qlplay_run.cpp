#include "qlplay_run.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qlplay_jump.h"
#include "qlplay_keys.h"
#include "qlplay_port.h"
#include "qlplay_progress.h"
#include "qlplayer_host.h"

namespace {
constexpr DWORD kRingSize = 4 << 20;
constexpr size_t kPushBlock = 16384;
constexpr int kDefaultWidth = 704;
constexpr int kDefaultHeight = 576;
constexpr int kIndexWaitMs = 10000;  // how long a start time waits for the index
constexpr int kRateWaitMs = 5000;    // and, without one, for a group of pictures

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

// One run of the port: each step of the start gives kPlayOn or the status
// qlplay exits with.
class Session {
public:
    explicit Session(const Options& o) : m_o(o), m_snapshot(o.snapshot), m_progress(o.quiet) {}
    ~Session() { StopPushing(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Play();

private:
    int SendSoundToWav();
    int Open();
    int OpenShow();
    int Start();
    int StartConversions();
    void SayLength();
    void StartAt();
    void StartPushing();
    void StopPushing();
    // One round of the playing loop; false when playing ended.
    bool Round(Controls& controls, const RawTerminal& terminal);
    void Tell();
    void FitWindow();
    void TakeSnapshot();
    int Finish(const Controls& controls);
    void ClosePort();

    const Options& m_o;
    const char* m_snapshot;     // until it is taken
    std::vector<BYTE> m_bytes;  // a stream's, pushed as they are read
    HWND m_window = nullptr;
    XWindow m_xWindow;
    LONG m_shownW = 0, m_shownH = 0;  // the picture size the window was last given
    std::string m_pictures;           // where they go, said as the user reads it
    bool m_pauseAtStart = false;
    std::atomic<bool> m_quit{false}, m_pushed{false};
    std::thread m_pusher;
    ProgressLine m_progress;
    bool m_indexShown = false;
    bool m_keyTroubleSaid = false;
    int m_idleRounds = 0;
    bool m_userEnded = false, m_ended = false;
    bool m_snapshotFailed = false;
};

int Session::Play() {
    g_reports.key = m_o.key;
    int status = SendSoundToWav();
    if (status == kPlayOn)
        status = Open();
    if (status == kPlayOn)
        status = OpenShow();
    if (status == kPlayOn)
        status = Start();
    if (status == kPlayOn)
        status = StartConversions();
    if (status != kPlayOn)
        return status;
    ApplySpeed(m_o.speed);
    SayLength();
    StartAt();
    StartPushing();
    Controls controls(m_window, m_o.speed, m_o.paused, m_o.steps, m_o.stream);
    RawTerminal terminal;
    while (Round(controls, terminal)) {
    }
    StopPushing();
    return Finish(controls);
}

int Session::SendSoundToWav() {
    if (!m_o.wav || !m_o.sound)
        return kPlayOn;
    std::string why;
    if (!CanWrite(m_o.wav, &why)) {
        std::fprintf(stderr, "qlplay: cannot write the sound to %s: %s\n", m_o.wav, why.c_str());
        return 1;
    }
    // The library's sound backend, chosen when the sound device opens.
    setenv("QLPLAYER_AUDIO", (std::string("wav:") + m_o.wav).c_str(), 1);
    return kPlayOn;
}

int Session::Open() {
    const char* file = m_o.file;
    long long fileSize = 0;
    const std::string why = CheckInput(file, &fileSize);
    if (!why.empty()) {
        std::fprintf(stderr, "qlplay: cannot open %s: %s\n", file, why.c_str());
        return 1;
    }
    if (m_o.stream) {
        m_bytes = ReadAll(file);
        if (m_bytes.empty() || !QL_PLAY_OpenStream(kPort, nullptr, 0, kRingSize)) {
            std::fprintf(stderr, "qlplay: cannot read %s as a stream: %s\n", file,
                         m_bytes.empty() ? std::strerror(errno) : "the library refuses a stream");
            return 1;
        }
    } else if (!QL_PLAY_SetFileRefCallBack(kPort, OnIndexReady, nullptr) || !QL_PLAY_OpenFile(kPort, file)) {
        std::fprintf(stderr, "qlplay: cannot open %s: not a recording the library opens (%lld bytes)\n", file,
                     fileSize);
        return 1;
    }
    g_reports.fileBytes = fileSize;
    QL_PLAY_SetDemuxCallBack(kPort, OnDemuxed, nullptr);
    // As a host gives it: after the open, before the port plays.
    if (!m_o.key.empty())
        QL_PLAY_SetDecodePassword(kPort, m_o.key.c_str());
    QL_PLAY_SetNeedDecodePasswordCallbackFun(kPort, OnKeyNeeded, nullptr);
    return kPlayOn;
}

int Session::OpenShow() {
    if (m_o.show == Show::kX11) {
        if (!m_xWindow.Open(kDefaultWidth, kDefaultHeight)) {
            std::fprintf(stderr,
                         "qlplay: cannot open the X display \"%s\" (-w WxH plays into a headless window, -0 "
                         "nowhere)\n",
                         m_o.display ? m_o.display : "");
            return 1;
        }
        m_window = m_xWindow.Handle();
        m_pictures = std::string("a window on the X display ") + DisplayString(m_xWindow.Raw());
        // The window learns of the file's end from the library's message.
        QL_PLAY_SetFileEndMsg(kPort, m_window, kFileEndMsg);
        return kPlayOn;
    }
    if (m_o.show == Show::kHeadless) {
        m_window = QLW_CreateWindow(m_o.winW, m_o.winH, 0, 0);
        if (!m_window) {
            std::fprintf(stderr, "qlplay: cannot make a headless window of %dx%d\n", m_o.winW, m_o.winH);
            return 1;
        }
        m_pictures = "a headless window of " + std::to_string(m_o.winW) + "x" + std::to_string(m_o.winH);
    } else {
        m_pictures = m_o.display && *m_o.display ? "nowhere (-0)" : "nowhere: no X display (DISPLAY is not set)";
    }
    QL_PLAY_SetFileEndCallBack(kPort, OnFileEnd, nullptr);
    return kPlayOn;
}

int Session::Start() {
    const std::string soundGoes = ChooseSound(m_o.sound);
    if (!m_o.quiet)
        std::printf("pictures to %s, sound to %s\n", m_pictures.c_str(), soundGoes.c_str());
    if (m_o.sound)
        QL_PLAY_PlaySound(kPort);
    // Paused from the first picture on, except where a start time in a file
    // without a length needs pictures to play first, for the bytes' rate.
    m_pauseAtStart = (m_o.paused || m_o.steps > 0) && !(m_o.start >= 0 && !LengthKnown());
    if (m_pauseAtStart)
        QL_PLAY_Pause(kPort, 1);
    if (!QL_PLAY_Play(kPort, m_window)) {
        std::fprintf(stderr, "qlplay: cannot play %s (error %u)\n", m_o.file, QL_PLAY_GetLastError(kPort));
        return 1;
    }
    return kPlayOn;
}

// The conversions run from here until the port stops.
int Session::StartConversions() {
    if (m_o.aviPath && !QL_PLAY_StartDataRecord(kPort, m_o.aviPath, QL_RECORD_AVI))
        std::fprintf(stderr, "qlplay: cannot convert into %s\n", m_o.aviPath);
    if (m_o.gpPath && !QL_PLAY_StartDataRecord(kPort, m_o.gpPath, QL_RECORD_3GP)) {
        std::fprintf(stderr,
                     "qlplay: cannot convert into %s: a 3GP file takes H.264 video, and this recording's is "
                     "another (or the file cannot be made)\n",
                     m_o.gpPath);
        ClosePort();
        return 1;
    }
    return kPlayOn;
}

void Session::SayLength() {
    if (m_o.quiet || m_o.stream)
        return;
    if (LengthKnown() || QL_PLAY_GetFileTotalFrames(kPort) > 0)
        std::printf("%s: %u s, %u frames\n", m_o.file, QL_PLAY_GetFileTime(kPort), QL_PLAY_GetFileTotalFrames(kPort));
    else
        std::printf("%s: length unknown\n", m_o.file);
}

// A start time lands on its frame once the index is there. A format with an
// index tells its length from the file's head and tail while the index is
// built; without one, the time goes by the share of the bytes, at the rate
// of the first whole group of pictures.
void Session::StartAt() {
    const int start = m_o.start;
    if (start < 0)
        return;
    for (int waited = 0; !g_reports.indexReady && !g_reports.fileEnd; waited += 10) {
        if (LengthKnown() ? waited >= kIndexWaitMs : g_reports.bytesPerPicture.Whole() || waited >= kRateWaitMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!JumpTo(int64_t(start) * 1000))
        std::fprintf(stderr, "qlplay: cannot start at %d s\n", start);
    else if (!m_o.quiet)
        std::printf("start at %d s\n", start);
    if ((m_o.paused || m_o.steps > 0) && !m_pauseAtStart)
        QL_PLAY_Pause(kPort, 1);
}

void Session::StartPushing() {
    if (!m_o.stream)
        return;
    m_pusher = std::thread([this] {
        for (size_t at = 0; at < m_bytes.size() && !m_quit;) {
            DWORD n = static_cast<DWORD>(std::min(kPushBlock, m_bytes.size() - at));
            if (QL_PLAY_InputData(kPort, m_bytes.data() + at, n))
                at += n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pushed = true;
    });
}

void Session::StopPushing() {
    m_quit = true;
    if (m_pusher.joinable())
        m_pusher.join();
}

bool Session::Round(Controls& controls, const RawTerminal& terminal) {
    controls.StepFirstPictures();
    bool windowEnd = false, closed = false;
    int key = m_xWindow.Pump(&windowEnd, &closed);
    if (closed) {
        m_userEnded = true;
        return false;
    }
    if (windowEnd) {
        m_ended = true;
        return false;
    }
    Tell();
    FitWindow();
    if (!key)
        key = terminal.Key(50, m_xWindow.Fd());
    if (!controls.Key(key, m_progress)) {
        m_userEnded = true;
        m_quit = true;
    }
    m_progress.Show(controls.Paused(), controls.Speed());
    TakeSnapshot();
    if (g_reports.fileEnd) {
        m_ended = true;
        return false;
    }
    // A stream ends when every pushed byte was read and nothing waits to be shown.
    const bool drained = m_o.stream && m_pushed && QL_PLAY_GetSourceBufferRemain(kPort) == 0 &&
                         QL_PLAY_GetBufferValue(kPort, QL_BUF_VIDEO_RENDER) == 0;
    m_idleRounds = drained && !controls.Paused() ? m_idleRounds + 1 : 0;
    if (m_idleRounds > 20) {
        m_ended = true;
        return false;
    }
    return !m_quit;
}

// What came up since the last round: the index, the decoder's asks for a key.
void Session::Tell() {
    if (g_reports.indexReady && !m_indexShown && !m_o.quiet) {
        m_progress.Break();
        std::printf("%s: indexed, %u s, %u frames, %u key frames\n", m_o.file, QL_PLAY_GetFileTime(kPort),
                    QL_PLAY_GetFileTotalFrames(kPort), KeyFrameCount());
        m_indexShown = true;
    }
    if (!m_keyTroubleSaid && !KeyTrouble(m_o.file).empty()) {
        m_progress.Break();
        std::fprintf(stderr, "qlplay: %s\n", KeyTrouble(m_o.file).c_str());
        m_keyTroubleSaid = true;
    }
}

// The X window is sized to the picture once one was shown, and again when
// the picture's size changes; the user may resize it in between.
void Session::FitWindow() {
    if (m_o.show != Show::kX11 || QL_PLAY_GetPlayedFrames(kPort) == 0)
        return;
    LONG w = 0, h = 0;
    if (QL_PLAY_GetPictureSize(kPort, &w, &h) && w > 0 && h > 0 && (w != m_shownW || h != m_shownH)) {
        m_xWindow.Resize(w, h);
        m_shownW = w;
        m_shownH = h;
    }
}

void Session::TakeSnapshot() {
    if (!m_snapshot || QL_PLAY_GetPlayedTimeEx(kPort) < DWORD(m_o.snapshotAt))
        return;
    if (!QL_PLAY_CatchPic(kPort, m_snapshot)) {
        std::fprintf(stderr, "qlplay: cannot save the snapshot %s\n", m_snapshot);
        m_snapshotFailed = true;
    }
    m_snapshot = nullptr;
}

int Session::Finish(const Controls& controls) {
    if (!m_o.quiet) {
        m_progress.Show(controls.Paused(), controls.Speed(), true);
        m_progress.Break();
        std::printf("shown %u pictures\n", QL_PLAY_GetPlayedFrames(kPort));
        std::fflush(stdout);
    }
    const DWORD shown = QL_PLAY_GetPlayedFrames(kPort);
    ClosePort();
    // Played to its end without a picture: a recording with video that did
    // not decode, or no recording at all (one of sound alone plays).
    if (m_ended && !m_userEnded && shown == 0 && (g_reports.videoFrames > 0 || g_reports.soundFrames == 0)) {
        const std::string whyNot = WhyNothingPlayed(m_o.file);
        if (!m_keyTroubleSaid || whyNot != KeyTrouble(m_o.file))
            std::fprintf(stderr, "qlplay: %s\n", whyNot.c_str());
        return 1;
    }
    if (m_snapshot)
        std::fprintf(stderr, "qlplay: the snapshot %s was not taken: playing ended before %d ms\n", m_snapshot,
                     m_o.snapshotAt);
    // A stream shows its codec only as it plays: a 3GP file of another
    // codec's video is refused then, and leaves no file.
    const bool gpMissing = m_o.gpPath && access(m_o.gpPath, F_OK) != 0;
    if (gpMissing)
        std::fprintf(stderr, "qlplay: nothing was converted into %s: a 3GP file takes H.264 video, and none played\n",
                     m_o.gpPath);
    return m_snapshotFailed || m_snapshot || gpMissing ? 1 : 0;
}

void Session::ClosePort() {
    QL_PLAY_Stop(kPort);
    if (m_o.stream)
        QL_PLAY_CloseStream(kPort);
    else
        QL_PLAY_CloseFile(kPort);
    if (m_o.show == Show::kHeadless && m_window)
        QLW_DestroyWindow(m_window);
}
}  // namespace

int Run(const Options& o) { return Session(o).Play(); }
