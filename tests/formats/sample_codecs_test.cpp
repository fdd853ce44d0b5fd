// The sample's video in each codec: the frame headers name the codec as
// their layouts number it, the pictures kept are what a player shows, and
// the containers without a codec field refuse anything but H.264.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/sample_containers.h"

namespace {

SampleRecordingParams Small() {
    SampleRecordingParams p;
    p.width = 176;
    p.height = 144;
    p.frames = 6;
    p.gop = 3;
    return p;
}

// KQAV I-frame: the codec block (first byte 0x81) at offset 24 or 28 holds
// the codec at its byte 2. ED: header byte 4.
int CodecByte(SampleContainer c, const std::vector<uint8_t>& b) {
    if (c == SampleContainer::kEd)
        return b.at(4);
    return b.at(24) == 0x81 ? b.at(26) : b.at(30);
}

TEST(SampleCodecs, FrameHeadersNameTheCodec) {
    struct Case {
        SampleContainer container;
        SampleCodec codec;
        int number;
    } cases[] = {
        {SampleContainer::kKqav, SampleCodec::kH264, 2}, {SampleContainer::kKqav, SampleCodec::kMpeg4, 1},
        {SampleContainer::kEd, SampleCodec::kH264, 2},   {SampleContainer::kEd, SampleCodec::kMpeg4, 1},
        {SampleContainer::kEd, SampleCodec::kSvac, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const SampleMedia m = MakeSampleMedia(c.container, Small(), {c.codec});
        EXPECT_EQ(CodecByte(c.container, m.bytes), c.number);
        ASSERT_EQ(m.video.units.size(), 6u);
        ASSERT_EQ(m.video.pictures.size(), 6u);
        EXPECT_TRUE(m.video.units[0].key && m.video.units[3].key && !m.video.units[1].key);
        EXPECT_EQ(m.video.pictures[5].width, 176);
    }
}

// An SVAC picture is its enhancement layer, or without one the base layer
// doubled; a key changes the bytes, not the pictures.
TEST(SampleCodecs, SvacPicturesAreWhatTheDecoderShows) {
    const SampleMedia two = MakeSampleMedia(SampleContainer::kEd, Small(), {SampleCodec::kSvac});
    const SampleMedia keyed = MakeSampleMedia(SampleContainer::kEd, Small(),
                                              {SampleCodec::kSvac, SvacKeyFromText("sesame-open-1234")});
    const SampleMedia one = MakeSampleMedia(SampleContainer::kEd, Small(), {SampleCodec::kSvac, {}, false});
    EXPECT_EQ(two.video.pictures[2].data, MediaFactory::TestPicture(176, 144, 2).data);
    EXPECT_EQ(keyed.video.pictures[2].data, two.video.pictures[2].data);
    EXPECT_NE(keyed.bytes, two.bytes);
    const SourcePicture base = MediaFactory::TestPicture(88, 72, 2);
    const SourcePicture& shown = one.video.pictures[2];
    ASSERT_EQ(shown.width, 176);
    for (int y : {0, 1, 70, 143})
        for (int x : {0, 1, 100, 175})
            EXPECT_EQ(shown.Y()[y * 176 + x], base.Y()[(y / 2) * 88 + x / 2]) << x << "," << y;
    EXPECT_EQ(shown.V()[71 * 88 + 87], base.V()[35 * 44 + 43]);
    EXPECT_LT(one.bytes.size(), two.bytes.size());
}

TEST(SampleCodecs, ContainersRefuseCodecsTheyCannotName) {
    const struct {
        SampleContainer container;
        SampleCodec codec;
    } refused[] = {
        {SampleContainer::kFd, SampleCodec::kMpeg4},  {SampleContainer::kFc, SampleCodec::kSvac},
        {SampleContainer::kKqav, SampleCodec::kSvac}, {SampleContainer::kPs, SampleCodec::kMpeg4},
        {SampleContainer::kAvi, SampleCodec::kMpeg4}, {SampleContainer::kF2, SampleCodec::kSvac},
    };
    for (const auto& r : refused)
        EXPECT_THROW(MakeSampleMedia(r.container, Small(), {r.codec}), std::invalid_argument);
    SampleRecordingParams big = Small();
    big.width = 800;
    big.height = 600;  // two raw layers: 900,000 bytes a frame
    EXPECT_THROW(MakeSampleMedia(SampleContainer::kEd, big, {SampleCodec::kSvac}), std::invalid_argument);
    SampleCodec codec;
    EXPECT_TRUE(ParseSampleCodec("mpeg4", &codec));
    EXPECT_EQ(codec, SampleCodec::kMpeg4);
    EXPECT_FALSE(ParseSampleCodec("hevc", &codec));
}

}  // namespace
