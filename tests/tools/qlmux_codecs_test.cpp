// qlmux's video choice: the file holds the very bytes of the sample media
// for the codec, key and layers asked, and combinations no container can
// carry end with an error and no file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/sample_containers.h"
#include "support/temp_dir.h"

namespace {
int Qlmux(const std::string& args) {
    const int status = std::system((std::string(QL_TEST_BIN_DIR) + "/qlmux " + args + " > /dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(QlmuxCodecs, WritesTheSampleInTheCodecAsked) {
    TempDir dir;
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 4;
    p.audio = false;
    const struct {
        const char* args;
        SampleContainer container;
        SampleVideo video;
    } cases[] = {
        {"-f kqav -v mpeg4", SampleContainer::kKqav, {SampleCodec::kMpeg4}},
        {"-f ed -v svac", SampleContainer::kEd, {SampleCodec::kSvac}},
        {"-f ed -v svac -k sesame-open-1234 -b",
         SampleContainer::kEd,
         {SampleCodec::kSvac, SvacKeyFromText("sesame-open-1234"), false}},
        {"-f f2", SampleContainer::kF2, {SampleCodec::kMpeg4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = dir.File("sample");
        ASSERT_EQ(Qlmux("-o " + out + " -s 176x144 -n 4 -q " + c.args), 0);
        EXPECT_EQ(Read(out), WriteSampleContainer(c.container, p, c.video));
    }
}

// Every refusal ends with the status of a bad option. Sizes the player
// would not show are refused: FD, FC and ED headers outside the formats'
// plausibility rule, sides above 2000 anywhere.
TEST(QlmuxCodecs, CombinationsNoContainerCarriesAreRefused) {
    TempDir dir;
    const std::string out = dir.File("refused");
    for (const char* args : {"-f fd -v mpeg4", "-f kqav -v svac", "-f f2 -v h264", "-f fd -k sesame", "-f ed -v vp8",
                             "-f ed -v svac -s 800x600", "-f f2 -s 360x288", "-f fd -s 1928x1088", "-f fc -s 152x120",
                             "-f ed -s 176x112", "-f kqav -s 2040x1088", "-f avi -s 352x2008", "-s 352x288x"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Qlmux("-o " + out + " -n 2 -q " + std::string(args)), 2);
        EXPECT_TRUE(Read(out).empty());
    }
}

TEST(QlmuxCodecs, SaysThatF2SamplesHoldNoPlayablePictures) {
    TempDir dir;
    const std::string out = dir.File("sample.f2"), said = dir.File("said.txt");
    ASSERT_EQ(std::system(
                  (std::string(QL_TEST_BIN_DIR) + "/qlmux -o " + out + " -f f2 -s 176x144 -n 2 -q 2> " + said).c_str()),
              0);
    EXPECT_FALSE(Read(out).empty());
    const std::vector<uint8_t> text = Read(said);
    EXPECT_NE(std::string(text.begin(), text.end()).find("qlmux: " + out + " holds no playable pictures"),
              std::string::npos);
}
