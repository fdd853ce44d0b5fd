// qlplay as a user runs it: a recording played into a headless window with
// its sound written to a WAV file, and a snapshot saved at a played time.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

#include "qlplayer.h"
#include "support/media_factory.h"
#include "support/media_readback.h"
#include "support/sample_containers.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace {

TEST(QlPlay, PlaysIntoAHeadlessWindowAndWritesTheSoundToAWavFile) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 30;
    const SampleRecording rec = SampleRecording::MakeFd(p);
    const std::vector<int16_t> sound = MediaFactory::G711Decode(MediaFactory::G711Encode(rec.pcm, true), true);
    // ED has no file format of its own: its bytes play as a stream.
    struct Case {
        SampleContainer container;
        const char* name;
        const char* options;
    } cases[] = {{SampleContainer::kFd, "rec.fd", ""},
                 {SampleContainer::kKqav, "rec.kqav", ""},
                 {SampleContainer::kEd, "rec.ed", "-m "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = WriteSampleContainer(c.container, p);
        TempDir dir;
        const std::string file = dir.Write(c.name, std::string(bytes.begin(), bytes.end()));
        const std::string wav = dir.File("sound.wav");
        const std::string command = std::string(QL_TEST_BIN_DIR) + "/qlplay -q " + c.options + "-w 176x144 --wav '" +
                                    wav + "' '" + file + "' > '" + dir.File("out.txt") + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        WavFile f;
        ASSERT_TRUE(WavFile::Read(wav, &f));
        EXPECT_EQ(f.sampleRate, SampleRecording::kSampleRate);
        EXPECT_EQ(f.Samples16(), sound);
    }
}

TEST(QlPlay, ConvertsWhatPlaysIntoAviAnd3gpFiles) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 50;
    const SampleRecording rec = SampleRecording::MakeFd(p);
    TempDir dir;
    const std::string file = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    const std::string avi = dir.File("out.avi"), gp = dir.File("out.3gp");
    const std::string command = std::string(QL_TEST_BIN_DIR) + "/qlplay -q -0 --avi '" + avi + "' --3gp '" + gp +
                                "' '" + file + "' > '" + dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    MediaReadBack a;
    ASSERT_TRUE(MediaReadBack::Read(avi, &a));
    ASSERT_EQ(a.streams.size(), 2u);
    EXPECT_EQ(a.streams[0].codecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(a.streams[0].width, 176);
    EXPECT_EQ(a.streams[0].height, 144);
    EXPECT_EQ(a.streams[0].timeBaseDen, 25);
    EXPECT_GT(a.streams[0].frames, 0);
    EXPECT_LE(a.streams[0].frames, 50);
    EXPECT_EQ(a.streams[1].codecId, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(a.streams[1].sampleRate, SampleRecording::kSampleRate);
    // The converted sound is a run of the decoded sound.
    const std::vector<uint8_t> pcm = a.Joined(1);
    const std::vector<int16_t> decoded = MediaFactory::G711Decode(MediaFactory::G711Encode(rec.pcm, true), true);
    const auto* d = reinterpret_cast<const uint8_t*>(decoded.data());
    ASSERT_FALSE(pcm.empty());
    EXPECT_NE(std::search(d, d + decoded.size() * 2, pcm.begin(), pcm.end()), d + decoded.size() * 2);

    MediaReadBack g;
    ASSERT_TRUE(MediaReadBack::Read(gp, &g));
    ASSERT_EQ(g.streams.size(), 1u);
    EXPECT_EQ(g.streams[0].codecId, AV_CODEC_ID_H264);
    EXPECT_EQ(g.streams[0].width, 176);
    ASSERT_FALSE(g.packets.empty());
    EXPECT_TRUE(g.packets.front().key);
    // The frames as played, byte for byte, from a key frame on.
    size_t first = 0;
    while (first < rec.video.units.size() &&
           H264Units(rec.video.units[first].bytes, false) != H264Units(g.packets[0].bytes, true))
        ++first;
    ASSERT_LT(first, rec.video.units.size());
    ASSERT_LE(first + g.packets.size(), rec.video.units.size());
    for (size_t i = 0; i < g.packets.size(); ++i)
        EXPECT_EQ(H264Units(g.packets[i].bytes, true), H264Units(rec.video.units[first + i].bytes, false)) << i;
}

// --snapshot FILE --at MS: the picture shown then, written as a JPEG file
// in a folder made for it; a snapshot that cannot be written, or a time the
// recording does not reach, fails the run.
TEST(QlPlay, SavesASnapshotAtTheGivenTime) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 30;
    p.audio = false;
    const SampleRecording rec = SampleRecording::MakeFd(p);
    TempDir dir;
    const std::string file = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    auto run = [&](const std::string& snapshot, int atMs = 400) {
        const std::string command = std::string(QL_TEST_BIN_DIR) + "/qlplay -q -0 -n --snapshot '" + snapshot +
                                    "' --at " + std::to_string(atMs) + " '" + file + "' > '" + dir.File("out.txt") +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(dir.File("shots/at.jpg")), 0);
    const std::string bytes = [&] {
        std::string b;
        if (FILE* f = std::fopen(dir.File("shots/at.jpg").c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                b.push_back(char(c));
            std::fclose(f);
        }
        return b;
    }();
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[1]), 0xD8);
    const std::string plain = dir.Write("plain", "x");
    EXPECT_EQ(run(plain + "/x.jpg"), 1);
    // The recording lasts 1.2 s: a snapshot at 5 s is never taken.
    EXPECT_EQ(run(dir.File("late.bmp"), 5000), 1);
    EXPECT_FALSE(std::ifstream(dir.File("late.bmp")).good());
}

}  // namespace

namespace {

std::string Slurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// qlmux writes a motion grid behind each FD I-frame (none in FC files);
// qlplay tells the length and frame count, and a start time skips what lies
// before it.
TEST(QlPlay, ShowsTheLengthAndStartsAtATime) {
    TempDir dir;
    const std::string bin = QL_TEST_BIN_DIR;
    const std::string fd = dir.File("rec.fd"), fc = dir.File("rec.fc");
    ASSERT_EQ(RunCommand(bin + "/qlmux -o '" + fd + "' -s 176x144 -t 3 -q > /dev/null"), 0);
    ASSERT_EQ(RunCommand(bin + "/qlmux -o '" + fc + "' -f fc -s 176x144 -t 3 -q > /dev/null"), 0);
    for (const auto& [path, grids] : {std::pair{fd, true}, std::pair{fc, false}}) {
        SCOPED_TRACE(path);
        const std::string bytes = Slurp(path);
        size_t iFrames = 0, records = 0;
        for (size_t at = bytes.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 16 <= bytes.size();
             at = bytes.find(std::string("\0\0\1", 3), at + 1)) {
            const uint8_t code = uint8_t(bytes[at + 3]);
            if (code == (grids ? 0xFD : 0xFC)) {
                ++iFrames;
                // The I-frame's record ends where its 24-bit length says.
                const size_t len = uint8_t(bytes[at + 12]) | uint8_t(bytes[at + 13]) << 8 |
                                   uint8_t(bytes[at + 14]) << 16;
                const size_t next = at + 16 + len;
                if (next + 4 <= bytes.size() && bytes.compare(next, 4, std::string("\0\0\1\xF1", 4)) == 0)
                    ++records;
            }
        }
        EXPECT_EQ(iFrames, 3u);
        EXPECT_EQ(records, grids ? 3u : 0u);
    }

    const std::string out = dir.File("out.txt");
    ASSERT_EQ(RunCommand(bin + "/qlplay -0 -n -s 2 '" + fd + "' > '" + out + "' 2>&1"), 0);
    const std::string text = Slurp(out);
    EXPECT_NE(text.find("rec.fd: 3 s, 75 frames"), std::string::npos) << text;
    EXPECT_NE(text.find("start at 2 s"), std::string::npos) << text;
    // Two seconds of 75 frames were not played.
    const size_t shown = text.find("shown ");
    ASSERT_NE(shown, std::string::npos) << text;
    EXPECT_LE(std::atoi(text.c_str() + shown + 6), 30) << text;
    // On a log the progress comes as whole lines, the last one at the end.
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    const size_t last = text.rfind("frame ");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_NE(text.find("74/75", last), std::string::npos) << text;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& head) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, head.size(), head) == 0)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// ED files and program streams have no index: their length is unknown, and
// a start time goes by the share of the bytes, at once.
TEST(QlPlay, FilesWithoutAnIndexStartByTheShareOfTheirBytes) {
    TempDir dir;
    const std::string bin = QL_TEST_BIN_DIR;
    for (const char* format : {"ed", "ps"}) {
        SCOPED_TRACE(format);
        const std::string file = dir.File(std::string("rec.") + format);
        // Four seconds, 100 pictures.
        ASSERT_EQ(RunCommand(bin + "/qlmux -o '" + file + "' -f " + format + " -s 176x144 -t 4 -q > /dev/null"), 0);
        const std::string out = dir.File("out.txt");
        ASSERT_EQ(RunCommand(bin + "/qlplay -0 -n -s 2 '" + file + "' > '" + out + "' 2>&1"), 0);
        const std::string text = Slurp(out);
        EXPECT_NE(text.find(std::string("rec.") + format + ": length unknown"), std::string::npos) << text;
        EXPECT_NE(text.find("start at 2 s"), std::string::npos) << text;
        // About half of the pictures: neither all of them nor none.
        const size_t shown = text.find("shown ");
        ASSERT_NE(shown, std::string::npos) << text;
        const int pictures = std::atoi(text.c_str() + shown + 6);
        EXPECT_GE(pictures, 20) << text;
        EXPECT_LE(pictures, 80) << text;
        const auto lines = LinesStartingWith(text, "frame ");
        ASSERT_FALSE(lines.empty()) << text;
        for (const auto& line : lines)
            EXPECT_EQ(line.find('/'), std::string::npos) << line;
    }
}

// -k KEY opens encrypted SVAC video; without a key, or with a wrong one,
// qlplay says so and ends with status 1.
TEST(QlPlay, PlaysEncryptedSvacWithTheKeyGiven) {
    TempDir dir;
    const std::string bin = QL_TEST_BIN_DIR;
    const std::string file = dir.File("secret.ed");
    ASSERT_EQ(
        RunCommand(bin + "/qlmux -o '" + file + "' -f ed -v svac -k sesame-open-1234 -s 176x144 -n 10 -q > /dev/null"),
        0);
    const struct {
        const char* key;
        int status;
        std::string said;
    } cases[] = {
        {"-k sesame-open-1234 ", 0, "shown 10 pictures"},
        {"", 1, "qlplay: the video of " + file + " is encrypted: give its key with -k KEY"},
        {"-k sesame-open-9999 ", 1, "qlplay: the key given with -k does not open the video of " + file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string out = dir.File("out.txt");
        EXPECT_EQ(RunCommand(bin + "/qlplay -0 -n " + c.key + "'" + file + "' > '" + out + "' 2>&1"), c.status);
        const std::string text = Slurp(out);
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        // Said once.
        EXPECT_EQ(text.find(c.said, text.find(c.said) + 1), std::string::npos) << text;
    }
}

TEST(QlPlay, SaysTheLibrarysVersion) {
    TempDir dir;
    const std::string out = dir.File("out.txt");
    ASSERT_EQ(RunCommand(std::string(QL_TEST_BIN_DIR) + "/qlplay --version > '" + out + "'"), 0);
    const unsigned v = QL_SDK_VERSION;
    const std::string version = "libqlplayer " + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) +
                                "." + std::to_string(v & 0xFFFF) + " (";
    const std::string text = Slurp(out);
    EXPECT_EQ(text.rfind(version, 0), 0u) << text;
    EXPECT_NE(text.find("/libqlplayer.so"), std::string::npos) << text;
}

}  // namespace
