// qlplay as a user runs it: a recording played into a headless window with
// its sound written to a WAV file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

#include "support/media_factory.h"
#include "support/media_readback.h"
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

}  // namespace
