// H.264 made by the media factory, decoded through F264Decoder and the real
// libf264.so: every frame gives its picture at once, close to the source.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "debug_output.h"
#include "decode_into.h"
#include "decoder_module.h"
#include "f264_decoder.h"
#include "module_folder.h"
#include "support/media_factory.h"
#include "support/same_pictures.h"

namespace {
struct PlanePsnr {
    double y, u, v, uAsV;
};

PlanePsnr Compare(const std::vector<BYTE>& out, const SourcePicture& src) {
    SourcePicture got;
    got.width = src.width;
    got.height = src.height;
    got.data.assign(out.begin(), out.begin() + static_cast<long>(src.data.size()));
    return {
        MediaFactory::Psnr(got.Y(), src.Y(), src.LumaSize()), MediaFactory::Psnr(got.U(), src.U(), src.ChromaSize()),
        MediaFactory::Psnr(got.V(), src.V(), src.ChromaSize()), MediaFactory::Psnr(got.U(), src.V(), src.ChromaSize())};
}

DecodeStatus DecodeUnit(F264Decoder& dec, const H264AccessUnit& unit, std::vector<BYTE>& out) {
    return DecodeInto(dec, unit.bytes.data(), static_cast<int>(unit.bytes.size()), out.data(),
                      static_cast<int>(out.size()));
}

// Decodes every unit (each P-frame optionally behind a supplemental unit) and
// checks each picture against its source.
void DecodeAll(F264Decoder& dec, const H264Stream& s, bool seiBeforeP) {
    const size_t layout = static_cast<size_t>(s.width) * s.height * 3 / 2;
    std::vector<BYTE> out(layout + 256);
    for (size_t i = 0; i < s.units.size(); ++i) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " frame " << i);
        static const BYTE kSei[] = {0, 0, 0, 1, 0x06, 0x05, 0x02, 0x11, 0x22, 0x80};
        const size_t prefix = seiBeforeP && !s.units[i].key ? sizeof kSei : 0;
        const std::vector<BYTE>& unit = s.units[i].bytes;
        std::vector<BYTE> frame(prefix + unit.size());
        std::copy(kSei, kSei + prefix, frame.begin());
        std::copy(unit.begin(), unit.end(), frame.begin() + static_cast<long>(prefix));
        std::fill(out.begin(), out.end(), BYTE{0x5A});
        ASSERT_EQ(DecodeInto(dec, frame.data(), static_cast<int>(frame.size()), out.data(), static_cast<int>(layout)),
                  DecodeStatus::kOutput);
        EXPECT_EQ(dec.Picture().nWidth, s.width);
        EXPECT_EQ(dec.Picture().nHeight, s.height);
        PlanePsnr p = Compare(out, s.pictures[i]);
        EXPECT_GT(p.y, 35.0);
        EXPECT_GT(p.u, 35.0);
        EXPECT_GT(p.v, 35.0);
        EXPECT_LT(p.uAsV, 25.0) << "U and V look alike: the plane order would go unnoticed";
        for (size_t k = layout; k < out.size(); ++k)
            if (out[k] != 0x5A) {
                ADD_FAILURE() << "written past the picture at " << k;
                break;
            }
    }
}
}  // namespace

TEST(F264RealDecode, PicturesComeBackFromEveryFrame) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    struct Case {
        int w, h, frames, fps, gop;
    } cases[] = {{176, 120, 12, 25, 5}, {352, 288, 8, 30, 4}, {1920, 1080, 3, 25, 2}};
    for (const auto& c : cases) {
        H264Stream s = MediaFactory::EncodeH264(c.w, c.h, c.frames, c.fps, c.gop);
        ASSERT_EQ(s.units.size(), static_cast<size_t>(c.frames));
        for (int i = 0; i < c.frames; ++i)
            EXPECT_EQ(s.units[i].key, i % c.gop == 0) << i;
        F264Decoder dec;
        ASSERT_EQ(dec.Open(), 0);
        dec.SetPicSize(c.w, c.h);
        DecodeAll(dec, s, false);
        // The same stream with a supplemental unit before each predicted
        // frame, which the decoder skips.
        ASSERT_EQ(dec.Reset(), 0);
        DecodeAll(dec, s, true);
    }
}

TEST(F264RealDecode, InstancesDecodeSideBySide) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    H264Stream a = MediaFactory::EncodeH264(176, 120, 6, 25, 3);
    H264Stream b = MediaFactory::EncodeH264(352, 288, 6, 25, 6);
    F264Decoder da, db;
    ASSERT_EQ(da.Open(), 0);
    ASSERT_EQ(db.Open(), 0);
    da.SetPicSize(176, 120);
    db.SetPicSize(352, 288);
    // The module's one-time initialisation again, as a second user of the
    // module would run it: harmless.
    void* h = dlopen(F264Decoder::Module().Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto init = reinterpret_cast<F264DecInitFn>(dlsym(h, "F264DecInit"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(), 0);
    dlclose(h);
    std::vector<BYTE> outA(176 * 120 * 3 / 2), outB(352 * 288 * 3 / 2);
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_EQ(DecodeUnit(da, a.units[i], outA), DecodeStatus::kOutput);
        ASSERT_EQ(DecodeUnit(db, b.units[i], outB), DecodeStatus::kOutput);
        EXPECT_GT(Compare(outA, a.pictures[i]).y, 35.0) << i;
        EXPECT_GT(Compare(outB, b.pictures[i]).y, 35.0) << i;
    }
}

TEST(F264RealDecode, ResetWaitsForTheNextKeyFrame) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    H264Stream s = MediaFactory::EncodeH264(176, 120, 8, 25, 4);
    F264Decoder dec;
    ASSERT_EQ(dec.Open(), 0);
    dec.SetPicSize(176, 120);
    std::vector<BYTE> out(176 * 120 * 3 / 2);
    auto decode = [&](size_t i) { return DecodeUnit(dec, s.units[i], out); };
    ASSERT_EQ(decode(0), DecodeStatus::kOutput);
    ASSERT_EQ(decode(1), DecodeStatus::kOutput);
    ASSERT_EQ(dec.Reset(), 0);
    // A fresh instance has no reference picture for a predicted frame.
    EXPECT_EQ(decode(2), DecodeStatus::kFailed);
    EXPECT_EQ(decode(3), DecodeStatus::kFailed);
    ASSERT_EQ(decode(4), DecodeStatus::kOutput);
    EXPECT_GT(Compare(out, s.pictures[4]).y, 35.0);
}

namespace {
std::vector<std::string>* g_debugLines = nullptr;
void CollectDebugLine(const char* text, void*) {
    if (g_debugLines)
        g_debugLines->push_back(text);
}

// Standard error of this process, sent to a file while the object lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        m_saved = dup(2);
        m_file = std::tmpfile();
        if (m_file && m_saved >= 0)
            dup2(fileno(m_file), 2);
    }
    ~StderrCapture() { Stop(); }
    std::string Stop() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
        std::string text;
        if (m_file) {
            std::rewind(m_file);
            for (int c; (c = std::fgetc(m_file)) != EOF;)
                text += char(c);
            std::fclose(m_file);
            m_file = nullptr;
        }
        return text;
    }

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
};
}  // namespace

TEST(F264RealDecode, TheDecoderLibrarysComplaintsGoToTheDebugOutputOnly) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    H264Stream s = MediaFactory::EncodeH264(176, 120, 4, 25, 4);
    std::vector<BYTE> out(176 * 120 * 3 / 2);
    std::vector<std::string> lines;
    g_debugLines = &lines;
    SetDebugCaptureHook(&CollectDebugLine, nullptr);
    StderrCapture err;
    {
        F264Decoder dec;
        ASSERT_EQ(dec.Open(), 0);
        dec.SetPicSize(176, 120);
        // A predicted frame with no parameter sets before it, then a key
        // frame cut short: libavcodec complains about both.
        DecodeUnit(dec, s.units[1], out);
        std::vector<BYTE> cut(s.units[0].bytes.begin(), s.units[0].bytes.begin() + s.units[0].bytes.size() / 3);
        std::fill(cut.begin() + long(cut.size() / 2), cut.end(), BYTE{0xFF});
        DecodeInto(dec, cut.data(), int(cut.size()), out.data(), int(out.size()));
    }
    const std::string printed = err.Stop();
    SetDebugCaptureHook(nullptr, nullptr);
    g_debugLines = nullptr;
    EXPECT_EQ(printed, "");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_NE(line.find("h264"), std::string::npos) << line;
    }
}

namespace {
constexpr int kEnd = 1;
constexpr int kSettled = 2;

// Every unit through the decoder, then whatever Drain still gives: the
// pictures in the order they came, and how many frames answered "held".
struct Decoded {
    std::vector<std::vector<BYTE>> pictures;
    int held = 0;
    int drained = 0;
};

Decoded DecodeAndDrain(F264Decoder& dec, const std::vector<H264AccessUnit>& units, int w, int h) {
    Decoded d;
    std::vector<BYTE> out(static_cast<size_t>(w) * h * 3 / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        DecodeOutput o{out.data(), static_cast<int>(out.size())};
        const DecodeStatus r = dec.Decode({units[i].bytes.data(), static_cast<int>(units[i].bytes.size())}, o);
        if (r == DecodeStatus::kOutput) {
            EXPECT_FALSE(o.bHeld) << i;
            d.pictures.push_back(out);
        } else {
            EXPECT_EQ(r, DecodeStatus::kNoOutput) << i;
            EXPECT_TRUE(o.bHeld) << i;
            ++d.held;
        }
    }
    for (;;) {
        DecodeOutput o{out.data(), static_cast<int>(out.size())};
        if (dec.Drain(o) != DecodeStatus::kOutput)
            break;
        d.pictures.push_back(out);
        ++d.drained;
    }
    return d;
}
}  // namespace

// x264's Main profile with B-frames: the first frames fill the decoder's
// reordering window and give nothing yet, every later one the next picture
// in display order, and the drain the last ones: FFmpeg's own pictures, in
// its order. A drained instance takes the stream again from its start.
TEST(F264RealDecode, BFramesComeInDisplayOrderAndTheLastWithTheDrain) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream s = MediaFactory::EncodeH264(176, 144, 30, 25, 12, 2);
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(s.units);
    ASSERT_EQ(want.size(), s.units.size());
    size_t reordered = 0;
    for (size_t i = 0; i < s.units.size(); ++i)
        reordered += s.units[i].display != static_cast<int>(i);
    ASSERT_GT(reordered, 0u) << "no B-frames";
    for (size_t i = 0; i < want.size(); ++i)  // FFmpeg's order is the display order
        EXPECT_GT(MediaFactory::Psnr(want[i].Y(), s.pictures[i].Y(), want[i].LumaSize()), 35.0) << i;
    F264Decoder dec;
    ASSERT_EQ(dec.Open(), 0);
    dec.SetPicSize(176, 144);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Decoded d = DecodeAndDrain(dec, s.units, 176, 144);
        EXPECT_EQ(d.held, 2);
        EXPECT_EQ(d.drained, 2);
        ExpectSamePictures(d.pictures, want);
    }
}

// A seek drops the pictures held back: decoding on from a later key frame
// gives that key frame's picture first, none of the old place.
TEST(F264RealDecode, DroppedHeldPicturesNeverComeOut) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream s = MediaFactory::EncodeH264(176, 144, 30, 25, 12, 2);
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(s.units);
    size_t key = 1;
    while (key < s.units.size() && !s.units[key].key)
        ++key;
    ASSERT_LT(key, s.units.size());
    ASSERT_EQ(s.units[key].display, static_cast<int>(key));
    F264Decoder dec;
    ASSERT_EQ(dec.Open(), 0);
    dec.SetPicSize(176, 144);
    const std::vector<H264AccessUnit> head(s.units.begin(), s.units.begin() + 5);
    std::vector<BYTE> out(176 * 144 * 3 / 2);
    for (const H264AccessUnit& u : head)
        DecodeUnit(dec, u, out);
    dec.DropHeld();
    const std::vector<H264AccessUnit> tail(s.units.begin() + static_cast<long>(key), s.units.end());
    const Decoded d = DecodeAndDrain(dec, tail, 176, 144);
    ExpectSamePictures(d.pictures, want, key);
}

// Without reordering neither Drain nor DropHeld touches the instance: the
// next predicted frame still decodes from the pictures before.
TEST(F264RealDecode, WithoutReorderingDrainAndDropLeaveTheStreamAlone) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream s = MediaFactory::EncodeH264(176, 144, 6, 25, 6);
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(s.units);
    F264Decoder dec;
    ASSERT_EQ(dec.Open(), 0);
    dec.SetPicSize(176, 144);
    std::vector<BYTE> out(176 * 144 * 3 / 2);
    for (size_t i = 0; i < s.units.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(DecodeUnit(dec, s.units[i], out), DecodeStatus::kOutput);
        EXPECT_TRUE(out == want[i].data);
        DecodeOutput o{out.data(), static_cast<int>(out.size())};
        EXPECT_EQ(dec.Drain(o), DecodeStatus::kNoOutput);
        dec.DropHeld();
    }
}

namespace {
// Frames [from, to) decoded, then drained when asked (settled: as in a
// pause); the pictures in the order they came.
void DecodeRange(F264Decoder& dec, const H264Stream& s, size_t from, size_t to,
                 std::vector<std::vector<BYTE>>* pictures, int drain = 0) {
    std::vector<BYTE> out(static_cast<size_t>(s.width) * s.height * 3 / 2);
    for (size_t i = from; i < to; ++i) {
        if (DecodeUnit(dec, s.units[i], out) == DecodeStatus::kOutput)
            pictures->push_back(out);
    }
    for (;;) {
        DecodeOutput o{out.data(), static_cast<int>(out.size())};
        if (drain == 0 || (drain == kSettled ? dec.DrainSettled(o) : dec.Drain(o)) != DecodeStatus::kOutput)
            return;
        pictures->push_back(out);
    }
}
}  // namespace

// A stream that pauses behind any of its frames, twice in a row: each pause
// gives the pictures its frames so far give whole in display order, none
// that a frame still to come precedes, and the stream goes on from there.
// Every picture comes once, in FFmpeg's order.
TEST(F264RealDecode, APausedStreamGivesItsSettledPicturesAndGoesOn) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream streams[] = {MediaFactory::EncodeH264(176, 144, 30, 25, 12, 2),
                                  MediaFactory::EncodeCameraH264(320, 240, 30, 500000, 25, 15, 2)};
    for (const H264Stream& s : streams) {
        SCOPED_TRACE(s.width);
        const std::vector<SourcePicture> want = MediaFactory::DecodeH264(s.units);
        for (size_t k = 1; k + 1 < s.units.size(); ++k) {
            SCOPED_TRACE(k);
            F264Decoder dec;
            ASSERT_EQ(dec.Open(), 0);
            dec.SetPicSize(s.width, s.height);
            std::vector<std::vector<BYTE>> got;
            DecodeRange(dec, s, 0, k, &got, kSettled);
            EXPECT_EQ(got.size(), s.SettledPictures(k));
            DecodeRange(dec, s, k, k + 1, &got, kSettled);
            EXPECT_EQ(got.size(), s.SettledPictures(k + 1));
            EXPECT_TRUE(dec.GoesOnAfterDrain());
            DecodeRange(dec, s, k + 1, s.units.size(), &got, kEnd);
            ExpectSamePictures(got, want);
        }
    }
}

// A stream drained to its end that goes on after all (a file still being
// written): the decoder decodes on from the frames before, no picture comes
// twice, and one that a drained picture already passed in display order is
// left out rather than shown late.
TEST(F264RealDecode, AStreamDrainedToItsEndGoesOnInOrder) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream s = MediaFactory::EncodeH264(176, 144, 30, 25, 12, 2);
    const std::vector<SourcePicture> want = MediaFactory::DecodeH264(s.units);
    for (size_t k = 1; k < s.units.size(); ++k) {
        SCOPED_TRACE(k);
        F264Decoder dec;
        ASSERT_EQ(dec.Open(), 0);
        dec.SetPicSize(176, 144);
        std::vector<std::vector<BYTE>> got;
        DecodeRange(dec, s, 0, k, &got, kEnd);
        EXPECT_TRUE(dec.GoesOnAfterDrain());
        DecodeRange(dec, s, k, s.units.size(), &got, kEnd);
        // The first k frames' pictures, then the later places only.
        std::vector<int> places;
        for (size_t i = 0; i < k; ++i)
            places.push_back(s.units[i].display);
        std::sort(places.begin(), places.end());
        for (int d = places.back() + 1; d < static_cast<int>(want.size()); ++d)
            places.push_back(d);
        ASSERT_EQ(got.size(), places.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == want[static_cast<size_t>(places[i])].data) << "picture " << i;
    }
}

// A group too long to decode again (more frames since its IDR picture than
// the decoder keeps): a pause gives every held picture, as the end of the
// stream would, and the stream goes on from its next key frame.
TEST(F264RealDecode, APauseInAGroupTooLongToKeepGoesOnFromTheNextKeyFrame) {
    ModuleFolder folder(QL_TEST_MODULE_DIR);
    const H264Stream s = MediaFactory::EncodeH264(64, 48, 640, 25, 620, 2);
    ASSERT_TRUE(s.units[620].key);
    // Behind a reference frame whose B-frames are still to come.
    size_t pause = 605;
    while (pause < 619 && s.SettledPictures(pause) == pause)
        ++pause;
    ASSERT_LT(s.SettledPictures(pause), pause);
    const std::vector<H264AccessUnit> head(s.units.begin(), s.units.begin() + pause);
    const std::vector<H264AccessUnit> tail(s.units.begin() + 620, s.units.end());
    F264Decoder dec;
    ASSERT_EQ(dec.Open(), 0);
    dec.SetPicSize(64, 48);
    std::vector<std::vector<BYTE>> got;
    DecodeRange(dec, s, 0, pause, &got, kSettled);
    EXPECT_FALSE(dec.GoesOnAfterDrain());
    ExpectSamePictures(got, MediaFactory::DecodeH264(head));
    got.clear();
    DecodeRange(dec, s, 620, s.units.size(), &got, kEnd);
    ExpectSamePictures(got, MediaFactory::DecodeH264(tail));
}
