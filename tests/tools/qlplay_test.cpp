// qlplay as a user runs it: a recording played into a headless window with
// its sound written to a WAV file, and a snapshot saved at a played time.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/media_factory.h"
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
    TempDir dir;
    const std::string file = dir.Write("rec.fd", std::string(rec.bytes.begin(), rec.bytes.end()));
    const std::string wav = dir.File("sound.wav");
    const std::string command = std::string(QL_TEST_BIN_DIR) + "/qlplay -q -w 176x144 --wav '" + wav + "' '" +
                                file + "' > '" + dir.File("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    WavFile f;
    ASSERT_TRUE(WavFile::Read(wav, &f));
    EXPECT_EQ(f.sampleRate, SampleRecording::kSampleRate);
    EXPECT_EQ(f.Samples16(), MediaFactory::G711Decode(MediaFactory::G711Encode(rec.pcm, true), true));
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
