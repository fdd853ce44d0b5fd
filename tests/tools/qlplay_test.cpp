// qlplay as a user runs it: a recording played into a headless window with
// its sound written to a WAV file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/media_factory.h"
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

}  // namespace
