/*
 * Takes one small recording through each container by name: the name is parsed to a container, the
 * recording is written to memory, and the first bytes are compared with a fixed prefix. Where a
 * libavformat format name is given, the bytes are also demuxed and decoded. The same parameters
 * are then altered to provoke refusals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "codec_reference.h"
#include "support/sample_containers.h"

namespace {

// What qlmux writes: each container begins as its layout says, and the two
// that FFmpeg reads give back every picture.
TEST(SampleContainers, EveryContainerOfTheSample) {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 10;
    p.gop = 5;
    struct Case {
        const char* name;
        std::vector<uint8_t> head;
        // Null limits the case to the prefix check.
        const char* ffmpegFormat;
    } cases[] = {
        {"fd", {0, 0, 1, 0xFD}, nullptr},
        {"fc", {0, 0, 1, 0xFC}, nullptr},
        {"kqav", {'K', 'Q', 'A', 'V', 0xFD}, nullptr},
        {"ed", {0, 0, 1, 0xED}, nullptr},
        {"f2", {0, 0, 1, 0xF2}, nullptr},
        {"ps", {0, 0, 1, 0xBA}, "mpeg"},
        {"avi", {'R', 'I', 'F', 'F'}, "avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleContainer container;
        // Fatal, because container has no value until the parse succeeds.
        ASSERT_TRUE(ParseSampleContainer(c.name, &container));
        const std::vector<uint8_t> bytes = WriteSampleContainer(container, p);
        // Must stop the test on short output, or the range below would run past the end of bytes.
        ASSERT_GE(bytes.size(), c.head.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.head.size())), c.head);
        if (c.ffmpegFormat) {
            const ReadStreams r = ReadWithLibavformat(bytes, c.ffmpegFormat);
            EXPECT_EQ(r.decodedPictures, p.frames);
            EXPECT_EQ(r.width, p.width);
        }
    }
    SampleContainer unused;
    EXPECT_FALSE(ParseSampleContainer("mp4", &unused));
    p.alaw = false;
    EXPECT_THROW(WriteSampleContainer(SampleContainer::kPs, p), std::invalid_argument);
    // Restored so that the width alone can cause the next refusal: 360 / 16 is 22.5 macroblocks,
    // while the height of 144 is exactly 9.
    p.alaw = true;
    p.width = 360;  // F2 sizes are whole macroblocks
    EXPECT_THROW(WriteSampleContainer(SampleContainer::kF2, p), std::invalid_argument);
}

}  // namespace
