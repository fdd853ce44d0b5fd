/*
 * Reads the command line and DISPLAY into Options and returns kPlayOn, 0 after help or version, or
 * 2 for a bad command line. Each argument is tried as a flag, then as an option with a value, and
 * last as the file to play. Problems travel as short phrases, null meaning none, which
 * ParseOptions prints after the argument's name. Args shares its index with the main loop, so a
 * value taken by an option is not read again as an argument. File names given to options are kept
 * as pointers into argv, not as copies.
 */
#include "qlplay_options.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qlplayer.h"

namespace {
// The largest headless window the library makes.
constexpr int kMaxHeadless = 16384;

// Goes to stdout when help was asked for and to stderr after an error.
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

// The library's version and where it was loaded from.
void PrintVersion() {
    // The top byte, the next byte and the low 16 bits are the three parts: 0x03040005 prints as
    // 3.4.5.
    const DWORD v = QL_PLAY_GetSdkVersion();
    Dl_info info{};
    // dladdr names the loaded object that holds this address. When it finds none, the path and its
    // brackets are left out.
    const bool found = dladdr(reinterpret_cast<void*>(&QL_PLAY_GetSdkVersion), &info) && info.dli_fname;
    std::printf("libqlplayer %u.%u.%u%s%s%s\n", v >> 24, (v >> 16) & 0xFF, v & 0xFFFF, found ? " (" : "",
                found ? info.dli_fname : "", found ? ")" : "");
}

// A whole decimal number in [lo, hi].
bool ParseInt(const char* text, long lo, long hi, int* out) {
    // Args::Value gives null when the command line ends, so a missing value is refused here and
    // the callers need no check of their own.
    if (!text || !*text)
        return false;
    // strtol reports a number too large for a long through errno but does not reset it, so an
    // older error would be mistaken for one.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Anything left after the digits is refused, as in "12s". On failure *out keeps its old value.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// WxH, each a whole number in [1, max].
bool ParseSize(const char* text, int max, int* w, int* h) {
    // Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" fails because "480x2"
    // is not a whole number.
    const char* x = text ? std::strchr(text, 'x') : nullptr;
    if (!x)
        return false;
    // The width is copied out because ParseInt needs a string that ends where the number does.
    const std::string width(text, x);
    return ParseInt(width.c_str(), 1, max, w) && ParseInt(x + 1, 1, max, h);
}

// The command line's arguments, read one after the other.
struct Args {
    int argc;
    char** argv;
    // The index of the argument being read; Value leaves it on the value, and the loop's own step
    // then moves past it.
    int i;
    // The value after the argument at i, which it then moves to; null at
    // the end.
    const char* Value() { return i + 1 < argc ? argv[++i] : nullptr; }
};

// A file name given as an option's value into *out; what is wrong with it,
// or null.
const char* FileName(const char* value, const char** out) {
    *out = value;
    // An empty name is refused just like a missing one.
    return value && *value ? nullptr : "needs a file name";
}

// The options without a value; false for any other argument.
bool TakeFlag(const std::string& a, Options& o) {
    // -X, -0 and -w all write o.show, so the last one given decides.
    if (a == "-p")
        o.paused = true;
    else if (a == "-m")
        o.stream = true;
    else if (a == "-X")
        o.show = Show::kX11;
    else if (a == "-0")
        o.show = Show::kNowhere;
    else if (a == "-n")
        o.sound = false;
    else if (a == "-q")
        o.quiet = true;
    else
        return false;
    return true;
}

// The options with a value, taken from args: what is wrong with the value,
// or null; *known is false for any other argument.
const char* TakeValue(const std::string& a, Args& args, Options& o, bool* known) {
    *known = true;
    // Whatever follows is taken as the value, even with a leading dash: "-x -2" needs that, and
    // "--wav -q" therefore writes to a file named -q.
    if (a == "-x")
        return ParseInt(args.Value(), -4, 4, &o.speed) ? nullptr : "needs a whole number of steps from -4 to 4";
    if (a == "-1")
        return ParseInt(args.Value(), 1, INT_MAX, &o.steps) ? nullptr : "needs a whole number of pictures above 0";
    if (a == "-s")
        return ParseInt(args.Value(), 0, INT_MAX, &o.start) ? nullptr : "needs a whole number of seconds";
    if (a == "-w") {
        o.show = Show::kHeadless;
        return ParseSize(args.Value(), kMaxHeadless, &o.winW, &o.winH) ? nullptr
                                                                       : "needs a size WxH, each from 1 to 16384";
    }
    if (a == "--wav")
        return FileName(args.Value(), &o.wav);
    if (a == "--avi")
        return FileName(args.Value(), &o.aviPath);
    if (a == "--3gp")
        return FileName(args.Value(), &o.gpPath);
    if (a == "--snapshot")
        return FileName(args.Value(), &o.snapshot);
    if (a == "--at")
        return ParseInt(args.Value(), 0, INT_MAX, &o.snapshotAt) ? nullptr : "needs a whole number of milliseconds";
    if (a == "-k") {
        const char* key = args.Value();
        // Checked before storing, so o.key is only set to a key with at least one character.
        if (!key || !*key)
            return "needs a key";
        o.key = key;
        return nullptr;
    }
    *known = false;
    return nullptr;
}
}  // namespace

int ParseOptions(int argc, char** argv, Options& o) {
    o.display = std::getenv("DISPLAY");
    // The default is settled before the arguments are read, so any option about the window
    // overrides it. An empty DISPLAY counts as not set.
    o.show = o.display && *o.display ? Show::kX11 : Show::kNowhere;
    // Arguments act in order and the first one that ends the run wins: "-z -h" reports -z and
    // returns 2, "-h -z" prints the help and returns 0.
    for (Args args{argc, argv, 1}; args.i < argc; ++args.i) {
        const std::string a = argv[args.i];
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        }
        if (a == "--version") {
            PrintVersion();
            return 0;
        }
        bool known = TakeFlag(a, o);
        // TakeValue runs only when TakeFlag did not know the argument, and it may move args.i on
        // to the value.
        const char* bad = known ? nullptr : TakeValue(a, args, o, &known);
        // The first argument without a dash becomes the file; a later one is reported as a second
        // file.
        if (!known && a[0] != '-' && !o.file)
            o.file = argv[args.i];
        else if (!known)
            bad = a[0] == '-' ? "is no option" : "is a second file";
        if (bad) {
            std::fprintf(stderr, "qlplay: %s %s\n", a.c_str(), bad);
            Usage(stderr);
            return 2;
        }
    }
    // A start of 0 or more means -s was given, so even "-s 0" is refused together with -m. This is
    // checked after the loop because the two may come in either order.
    if (!o.file || (o.stream && o.start >= 0)) {
        if (o.file)
            std::fprintf(stderr, "qlplay: -s needs a file, not a stream (-m)\n");
        Usage(stderr);
        return 2;
    }
    return kPlayOn;
}
