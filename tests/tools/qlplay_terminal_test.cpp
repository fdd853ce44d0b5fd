// qlplay driven from a terminal: keys, the progress line, what it says about
// where pictures and sound go, and how it reports what cannot play.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qlplay_run.h"
#include "support/sample_containers.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"

namespace {

std::string WriteRecording(const TempDir& dir, int frames) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = frames;
    const SampleRecording rec = SampleRecording::MakeFd(p);
    return dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
}

// The frame count of a progress line: the frame shown once the file is
// indexed, else every presentation (a picture shown again while paused
// included).
unsigned FramesOf(const std::string& line) { return unsigned(std::strtoul(line.c_str() + 5, nullptr, 10)); }

// Whether a progress line shows the last of the n frames of an indexed file.
bool AtLastFrame(const std::string& line, unsigned n) {
    const size_t slash = line.find('/');
    return slash != std::string::npos && FramesOf(line) + 1 == n &&
           std::strtoul(line.c_str() + slash + 1, nullptr, 10) == n;
}

// Every progress line has the same width, so a shorter one leaves nothing
// of a longer one behind on the terminal.
void ExpectOneWidth(const QlPlayRun& run) {
    const auto lines = run.ProgressLines();
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines)
        EXPECT_EQ(l.size(), lines.front().size()) << "'" << l << "' against '" << lines.front() << "'";
}

TEST(QlPlayTerminal, SpaceAfterSingleStepsPlaysOnToTheEnd) {
    TempDir dir;
    // Long enough that the steps leave most of it to be played.
    const std::string file = WriteRecording(dir, 100);
    QlPlayRun run({"-0", "-n", "-p", file});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil([&](const std::string& out) { return out.find("paused") != std::string::npos; }));
    // Three single steps, each seen on the terminal before the next.
    for (int i = 0; i < 3; ++i) {
        const size_t seen = run.Out().size();
        run.Type('.');
        ASSERT_TRUE(run.ReadUntil([&](const std::string& out) { return out.size() > seen + 80; }));
    }
    run.Type(' ');
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    const auto lines = run.ProgressLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(AtLastFrame(lines.back(), 100)) << lines.back();
    EXPECT_EQ(lines.back().find("paused"), std::string::npos) << lines.back();
    ExpectOneWidth(run);
}

TEST(QlPlayTerminal, StepsThenSpeedStepsKeepTheChosenSpeed) {
    TempDir dir;
    const std::string file = WriteRecording(dir, 100);
    // Two steps up from normal: four times the recording's 25 pictures a
    // second, before and after the first pictures' single steps.
    QlPlayRun run({"-0", "-n", "-x", "2", "-1", "2", file});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    const auto lines = run.ProgressLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("rate 100 fps"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("speed +2"), std::string::npos) << lines.back();
    EXPECT_TRUE(AtLastFrame(lines.back(), 100)) << lines.back();
}

TEST(QlPlayTerminal, PauseAndResumeFromTheKeyboard) {
    TempDir dir;
    const std::string file = WriteRecording(dir, 30);
    QlPlayRun run({"-0", "-n", "-p", file});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil([&](const std::string& out) { return out.find("paused") != std::string::npos; }));
    run.Type(' ');
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_TRUE(AtLastFrame(run.ProgressLines().back(), 30)) << run.ProgressLines().back();
    ExpectOneWidth(run);
}

// ']' in a file without an index jumps ahead by the share of its bytes
// that 10 s take, not back to the start.
TEST(QlPlayTerminal, JumpAheadInAFileWithoutAnIndex) {
    TempDir dir;
    for (const SampleContainer container : {SampleContainer::kEd, SampleContainer::kPs}) {
        SampleRecordingParams p;
        p.width = 176;
        p.height = 144;
        p.frames = 300;  // 12 s
        p.audio = false;
        const std::vector<uint8_t> bytes = WriteSampleContainer(container, p);
        const std::string file = dir.Write("rec", std::string(bytes.begin(), bytes.end()));
        SCOPED_TRACE(container == SampleContainer::kEd ? "ED" : "program stream");
        // Four times the normal speed: three seconds to the end.
        QlPlayRun run({"-0", "-n", "-x", "2", file});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.ReadUntil([&](const std::string&) {
            const auto lines = run.ProgressLines();
            return !lines.empty() && FramesOf(lines.back()) >= 1;
        }));
        run.Type(']');
        EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
        const auto lines = run.ProgressLines();
        ASSERT_FALSE(lines.empty());
        // Ten of the twelve seconds were passed over.
        EXPECT_LT(FramesOf(lines.back()), 200u) << lines.back();
        EXPECT_EQ(lines.back().find('/'), std::string::npos) << lines.back();
        ExpectOneWidth(run);
    }
}

// -p with -s in a file without an index: the first pictures play to learn
// the bytes' rate, then the start time is paused at until space.
TEST(QlPlayTerminal, PausedStartInAFileWithoutAnIndex) {
    TempDir dir;
    // CIF with sound: paused, too little of it is read ahead for the rate.
    SampleRecordingParams p;
    p.frames = 100;  // 4 s
    const std::vector<uint8_t> bytes = WriteSampleContainer(SampleContainer::kEd, p);
    const std::string file = dir.Write("rec.ed", std::string(bytes.begin(), bytes.end()));
    QlPlayRun run({"-0", "-n", "-p", "-s", "2", file});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil([](const std::string& out) {
        return out.find("start at 2 s") != std::string::npos && out.find("paused") != std::string::npos;
    })) << run.Out()
        << run.Err();
    run.Type(' ');
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    const auto lines = run.ProgressLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(FramesOf(lines.back()), 80u) << lines.back();
}

TEST(QlPlayTerminal, SaysOnceWherePicturesAndSoundGo) {
    TempDir dir;
    const std::string file = WriteRecording(dir, 10);
    const std::string wav = dir.File("sound.wav");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said;
    } cases[] = {
        {{"-w", "176x144", "--wav", wav}, {}, "pictures to a headless window of 176x144, sound to the WAV file " + wav},
        {{"-n"}, {"DISPLAY="}, "pictures to nowhere: no X display (DISPLAY is not set), sound to nowhere (-n)"},
        {{"-0"}, {"QLPLAYER_AUDIO=null"}, "pictures to nowhere (-0), sound to nowhere (QLPLAYER_AUDIO=null)"},
        {{"-0"}, {"QLPLAYER_AUDIO=alsa:hw:97,0"}, "sound to nowhere: the ALSA device hw:97,0 does not open"},
        {{"-0"}, {"QLPLAYER_AUDIO=loud"}, "sound to nowhere: QLPLAYER_AUDIO=loud names no sound backend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = c.args;
        args.push_back(file);
        std::vector<std::string> env = c.env;
        if (c.args.front() == "-0")
            env.push_back("DISPLAY=:97");
        QlPlayRun run(args, env);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Wait(), 0) << run.Err();
        const size_t at = run.Out().find(c.said);
        EXPECT_NE(at, std::string::npos) << run.Out();
        EXPECT_EQ(run.Out().find("pictures to", run.Out().find("pictures to") + 1), std::string::npos);
    }
}

TEST(QlPlayTerminal, FailuresAreSaidAndEndNonZero) {
    TempDir dir;
    const std::string file = WriteRecording(dir, 10);
    // Bytes that hold no frame.
    std::string noise(65536, '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    const std::string noiseFile = dir.Write("noise.fd", noise);
    // The library alone, without its modules beside it.
    TempDir bare;
    ASSERT_TRUE(CopyFile(QL_TEST_LIB_PATH, bare.File("libqlplayer.so.5")));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said;
    } cases[] = {
        {{"-0", dir.File("absent.fd")}, {}, "cannot open " + dir.File("absent.fd") + ": No such file or directory"},
        {{"-0", dir.Path()}, {}, "cannot open " + dir.Path() + ": it is a folder"},
        {{"-0", noiseFile}, {}, "no frames found in " + noiseFile},
        {{"-0", "-m", noiseFile}, {}, "no frames found in " + noiseFile},
        {{"-0", "--wav", dir.File("no/such/folder.wav"), file}, {}, "cannot write the sound to"},
        {{"-0", "-x", "4", file},
         {"LD_LIBRARY_PATH=" + bare.Path()},
         "no decoder for the H.264 video of " + file + ": libf264.so is not in " + bare.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        QlPlayRun run(c.args, c.env);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Wait(), 1) << run.Out();
        EXPECT_NE(run.Err().find("qlplay: " + c.said), std::string::npos) << run.Err();
    }
}

TEST(QlPlayTerminal, BadOptionsAreRefusedWithTheUsage) {
    TempDir dir;
    const std::string file = WriteRecording(dir, 10);
    const std::vector<std::vector<std::string>> cases = {
        {"-x", "abc", file},
        {"-x", "2.5", file},
        {"-x", "5", file},
        {file, "-x"},
        {"-w", "100000x100000", file},
        {"-w", "0x10", file},
        {"-w", "10x", file},
        {"-1", "0", file},
        {"-1", "2x", file},
        {"--wav"},
        {"-z", file},
        {file, file},
        {"-s", "-1", file},
        {"-m", "-s", "1", file},
        {"--at", "soon", file},
        {"--snapshot"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
        QlPlayRun run(args);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Wait(), 2);
        EXPECT_NE(run.Err().find("usage: qlplay"), std::string::npos) << run.Err();
        EXPECT_EQ(run.Out().find("frame "), std::string::npos) << run.Out();
    }
}

}  // namespace
