// The still of a frame seek: post-processed by the last I-frame's mode and
// the picture size, and carrying the overlays of the data frames before it.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "frame_info.h"

using namespace engine_test;

namespace {

TestFrame MaskFrame(int count, int x, int y) {
    TestFrame f = DataFrame(kDataMaskSet0, Bytes(size_t(count) * 32, 0x00));  // every bit clear
    f.Fields().nVariant = 1;
    f.Fields().nPostMode = uint32_t(count);
    f.Fields().nWidth = uint32_t(x);
    f.Fields().nHeight = uint32_t(y);
    return f;
}

TestFrame RectFrame(int x, int y, int w, int h, BYTE yc, BYTE uc, BYTE vc) {
    TestFrame f = DataFrame(kDataRect, Filler(4));
    f.Fields().nVariant = 1;
    f.Fields().nYear = uint32_t(x);
    f.Fields().nMonth = uint32_t(y);
    f.Fields().nWidth = uint32_t(w);
    f.Fields().nHeight = uint32_t(h);
    f.Fields().nHour = yc;
    f.Fields().nMinute = uc;
    f.Fields().nSecond = vc;
    return f;
}

// A frame seek on the engine: flush, output off, the target I-frame.
void SeekTo(ScriptedEngine& e, TestFrame target) {
    e->ResetBuffers(FlushMode::kQueues);
    e->EnableOutput(0);
    e.Feed(target);
}

}  // namespace

TEST(EngineStillOverlay, TheSeekStillCarriesTheOverlaysOfTheDataFramesBeforeIt) {
    ScriptedEngine e(5, false);
    constexpr int kW = 704, kH = 576;
    e.mpeg4->fill = 0x40;
    e.Feed(IFrame(Codec::kMpeg4, kW, kH));
    e.Feed(MaskFrame(2, 8, 4));
    e.Feed(RectFrame(100, 50, 20, 10, 0x10, 0x20, 0x30));

    TestFrame target = IFrame(Codec::kMpeg4, kW, kH);
    target.Fields().nPostMode = 2;  // no post-processing: the overlays alone
    SeekTo(e, std::move(target));
    e.Feed(RectFrame(0, 0, 8, 8, 0xEE, 0xEE, 0xEE));  // during the seek: ignored
    int w = 0, h = 0;
    const BYTE* still = e->GetStillPicture(&w, &h);
    ASSERT_EQ(still, e->StillBuffer());
    ASSERT_EQ(w, kW);
    auto luma = [&](int r, int c) { return still[size_t(r) * kW + c]; };
    auto chromaU = [&](int r, int c) { return still[size_t(kW) * kH + size_t(r) * kW / 2 + c]; };
    auto chromaV = [&](int r, int c) { return still[size_t(kW) * kH * 5 / 4 + size_t(r) * kW / 2 + c]; };
    // Two masks side by side: columns 9 to 40, rows 4 to 19, inverted.
    EXPECT_EQ(luma(4, 9), 0xFF - 0x40);
    EXPECT_EQ(luma(19, 40), 0xFF - 0x40);
    EXPECT_EQ(luma(4, 8), 0x40);
    EXPECT_EQ(luma(4, 41), 0x40);
    EXPECT_EQ(luma(20, 9), 0x40);
    // The rectangle in all three planes; nothing of the seek's own data frame.
    EXPECT_EQ(luma(50, 100), 0x10);
    EXPECT_EQ(luma(59, 119), 0x10);
    EXPECT_EQ(luma(60, 119), 0x40);
    EXPECT_EQ(chromaU(25, 50), 0x20);
    EXPECT_EQ(chromaV(29, 59), 0x30);
    EXPECT_EQ(chromaU(30, 50), 0x40);
    EXPECT_EQ(luma(0, 0), 0x40);
    // Pictures on the normal road carry no overlay.
    e->EnableOutput(1);
    e.Feed(PFrame(Codec::kMpeg4));
    e.Feed(PFrame(Codec::kMpeg4));
    FrameBufferInfo rec{};
    ASSERT_TRUE(e->Clock().GetVideoQueue().Read(&rec));
    EXPECT_EQ(rec.pData[size_t(4) * kW + 9], 0x40);
    EXPECT_EQ(rec.pData[size_t(50) * kW + 100], 0x40);
}

TEST(EngineStillOverlay, StillsAreDeinterlacedByModeAndSize) {
    struct Row {
        uint32_t mode;
        int w, h;
        bool blended;
    } rows[] = {{1, 704, 576, true}, {3, 352, 480, true},  {1, 720, 576, false},
                {5, 640, 480, true}, {1, 640, 480, false}, {2, 704, 576, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " " << r.w << "x" << r.h);
        ScriptedEngine e(5, false);
        e.mpeg4->writes = false;  // the still keeps the combed picture written below
        TestFrame target = IFrame(Codec::kMpeg4, uint32_t(r.w), uint32_t(r.h));
        target.Fields().nPostMode = r.mode;
        SeekTo(e, std::move(target));
        BYTE* pic = e->StillBuffer();
        for (int row = 0; row < r.h; ++row)
            std::memset(pic + size_t(row) * r.w, row % 2 ? 160 : 90, size_t(r.w));
        int w = 0, h = 0;
        const BYTE* still = e->GetStillPicture(&w, &h);
        EXPECT_EQ(still[size_t(r.w) + 8], r.blended ? 90 : 160);
        EXPECT_EQ(still[size_t(r.w) + 2], 160) << "the first four columns stay";
    }
}
