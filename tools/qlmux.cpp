// qlmux: writes a sample recording made of a generated moving picture (H.264,
// MPEG-4 or SVAC) and a tone (G.711), for trying the player without recorded
// media. What the player would not show is refused (status 2, as a bad
// option), and an F2 sample is said to hold no playable pictures.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/sample_containers.h"
#include "support/sample_recording.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {
// Refusals and bad options end with this status; a file that cannot be
// written, or an encoder that fails, with 1.
constexpr int kRefused = 2;

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: qlmux -o FILE [options]\n"
                 "  -o FILE       recording to write\n"
                 "  -f FORMAT     container: fd (default), fc, kqav, ed, f2 (MPEG-4 video),\n"
                 "                ps (A-law only), avi (16-bit PCM sound)\n"
                 "  -v CODEC      video: h264 (default), mpeg4 (kqav, ed, f2), svac (ed; the\n"
                 "                project's own SVAC test bitstream, up to 704x576)\n"
                 "  -k KEY        SVAC: encrypt with KEY (its first 16 bytes), the text the\n"
                 "                player is given with QL_PLAY_SetDecodePassword\n"
                 "  -b            SVAC: the half-size base layer only (shown doubled)\n"
                 "  -s WxH        picture size, multiples of 8 (default 352x288); fd, fc and\n"
                 "                ed take 160..1920 x 120..1216, the others sides up to 2000\n"
                 "  -t SECONDS    length (default 10)\n"
                 "  -n FRAMES     length in frames, in place of -t\n"
                 "  -r FPS        frame rate 1..30 (default 25)\n"
                 "  -g FRAMES     frames from one key frame to the next (default: one second)\n"
                 "  -T HZ         tone frequency (default 440)\n"
                 "  -u            mu-law sound in place of A-law\n"
                 "  -q            no sound\n"
                 "  -M            FD: no motion-detection grid behind each I-frame\n"
                 "  -h            this help\n"
                 "exits 2 for a bad option or a sample the player would not show, 1 when the\n"
                 "file cannot be written\n");
}

bool ParseInt(const char* text, int lo, int hi, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// WxH, each side a whole number from 1 to 4096.
bool ParseSize(const char* text, int* w, int* h) {
    const char* x = std::strchr(text, 'x');
    return x && ParseInt(std::string(text, x).c_str(), 1, 4096, w) && ParseInt(x + 1, 1, 4096, h);
}

// Why the player would not show pictures of w x h in the container, or
// null. FD, FC and ED frame headers outside the formats' plausibility rule
// are not taken as frames, and pictures with a side above 2000 are shown as
// crops of a smaller picture.
const char* SizeRefusal(SampleContainer container, int w, int h) {
    const bool ruled = container == SampleContainer::kFd || container == SampleContainer::kFc ||
                       container == SampleContainer::kEd;
    if (ruled && (w < 160 || w > 1920 || h < 120 || h > 1216))
        return "FD, FC and ED frames are taken from 160x120 to 1920x1216";
    if (w > 2000 || h > 2000)
        return "the player shows no picture with a side above 2000";
    return nullptr;
}
// What the command line asks for.
struct MuxOptions {
    SampleRecordingParams p;
    SampleContainer container = SampleContainer::kFd;
    SampleVideo video;
    bool codecGiven = false;
    std::string out;
    int seconds = 10, frames = 0, gop = 0;
};

// What the steps before writing return when qlmux goes on.
constexpr int kGoOn = -1;

// The value after argv[i], which i then moves to; qlmux ends when there is
// none.
const char* ValueAfter(int argc, char** argv, int& i) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "qlmux: %s needs a value\n", argv[i]);
        std::exit(kRefused);
    }
    return argv[++i];
}

// Takes the option at argv[i] (and its value) into m; false for a bad one.
bool TakeOption(int argc, char** argv, int& i, MuxOptions& m) {
    const std::string a = argv[i];
    auto value = [&] { return ValueAfter(argc, argv, i); };
    SampleRecordingParams& p = m.p;
    if (a == "-o") {
        m.out = value();
    } else if (a == "-s") {
        return ParseSize(value(), &p.width, &p.height);
    } else if (a == "-t") {
        return ParseInt(value(), 1, 3600, &m.seconds);
    } else if (a == "-n") {
        return ParseInt(value(), 1, 1000000, &m.frames);
    } else if (a == "-r") {
        return ParseInt(value(), 1, 30, &p.fps);
    } else if (a == "-g") {
        return ParseInt(value(), 1, 10000, &m.gop);
    } else if (a == "-f") {
        return ParseSampleContainer(value(), &m.container);
    } else if (a == "-v") {
        m.codecGiven = true;
        return ParseSampleCodec(value(), &m.video.codec);
    } else if (a == "-k") {
        const char* key = value();
        m.video.svacKey = SvacKeyFromText(key);
        return key[0] != 0;
    } else if (a == "-b") {
        m.video.svacEnhancement = false;
    } else if (a == "-T") {
        int hz = 0;
        const bool ok = ParseInt(value(), 1, 3999, &hz);
        p.toneHz = hz;
        return ok;
    } else if (a == "-u") {
        p.alaw = false;
    } else if (a == "-q") {
        p.audio = false;
    } else if (a == "-M") {
        p.motionGrids = false;
    } else {
        return false;
    }
    return true;
}

// Reads the command line into m: kGoOn, or the status qlmux exits with.
int ParseOptions(int argc, char** argv, MuxOptions& m) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        }
        if (!TakeOption(argc, argv, i, m)) {
            std::fprintf(stderr, "qlmux: bad argument %s\n", a.c_str());
            Usage(stderr);
            return kRefused;
        }
    }
    if (m.out.empty()) {
        Usage(stderr);
        return kRefused;
    }
    return kGoOn;
}

// Refuses what the writers or the player do not take (kRefused), else
// settles what was left to defaults (kGoOn).
int Settle(MuxOptions& m) {
    if (m.container == SampleContainer::kF2 && !m.codecGiven)
        m.video.codec = SampleCodec::kMpeg4;
    if (m.video.codec != SampleCodec::kSvac && (m.video.svacKey || !m.video.svacEnhancement)) {
        std::fprintf(stderr, "qlmux: -k and -b are for SVAC video (-v svac)\n");
        return kRefused;
    }
    if (m.container == SampleContainer::kF2 && m.video.codec != SampleCodec::kMpeg4) {
        std::fprintf(stderr, "qlmux: F2 recordings carry MPEG-4 video\n");
        return kRefused;
    }
    if (const char* why = SizeRefusal(m.container, m.p.width, m.p.height)) {
        std::fprintf(stderr, "qlmux: %dx%d: %s\n", m.p.width, m.p.height, why);
        return kRefused;
    }
    m.p.frames = m.frames > 0 ? m.frames : m.seconds * m.p.fps;
    m.p.gop = m.gop > 0 ? m.gop : m.p.fps;
    return kGoOn;
}

// Says what the file written holds.
void Describe(const MuxOptions& m, size_t bytes) {
    const SampleRecordingParams& p = m.p;
    static const char* const kCodecNames[] = {"H.264", "MPEG-4", "SVAC"};
    std::printf("%s: %d %s frames of %dx%d at %d fps%s%s, %zu bytes\n", m.out.c_str(), p.frames,
                kCodecNames[static_cast<int>(m.video.codec)], p.width, p.height, p.fps,
                m.video.svacKey ? " encrypted" : "",
                !p.audio                               ? ""
                : m.container == SampleContainer::kAvi ? " with 16-bit PCM sound"
                : p.alaw                               ? " with A-law sound"
                                                       : " with mu-law sound",
                bytes);
    if (m.container == SampleContainer::kF2)
        std::fprintf(stderr,
                     "qlmux: %s holds no playable pictures: the library indexes F2 files, but plays none of "
                     "their pictures or sound\n",
                     m.out.c_str());
}

// Makes the recording and writes it: the status qlmux exits with.
int Write(const MuxOptions& m) {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not for the user
    try {
        const std::vector<uint8_t> bytes = WriteSampleContainer(m.container, m.p, m.video);
        FILE* f = std::fopen(m.out.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "qlmux: cannot create %s: %s\n", m.out.c_str(), std::strerror(errno));
            return 1;
        }
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        written = std::fclose(f) == 0 && written;
        if (!written) {
            std::fprintf(stderr, "qlmux: cannot write %s\n", m.out.c_str());
            return 1;
        }
        Describe(m, bytes.size());
    } catch (const std::invalid_argument& e) {
        // A combination the writers cannot carry.
        std::fprintf(stderr, "qlmux: %s\n", e.what());
        return kRefused;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qlmux: %s\n", e.what());
        return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    MuxOptions m;
    m.p.motionGrids = true;  // as recorders write FD files
    int status = ParseOptions(argc, argv, m);
    if (status == kGoOn)
        status = Settle(m);
    return status == kGoOn ? Write(m) : status;
}
