// XvidDecoder over the real libdllmpeg4.so: pictures close to their source,
// the post-processing choice, the configured size as the output layout, and
// the module found only beside the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode_into.h"
#include "decoder_module.h"
#include "globals.h"
#include "own_module.h"
#include "qlplayer_host.h"
#include "support/fake_port_host.h"
#include "support/media_factory.h"
#include "support/mpeg4_media.h"
#include "support/temp_dir.h"
#include "xvid_decoder.h"

namespace {
// Fills the whole buffer before a decode, so a byte past the layout that no longer reads 0x5A
// shows a write beyond the room given.
constexpr BYTE kGuard = 0x5A;
constexpr size_t kGuardBytes = 64;

// The library believes it lives in folder; the MPEG-4 module is not yet tried.
class Mpeg4Folder {
public:
    // The outcome of looking for the module is remembered across decoders, so it is forgotten
    // here; otherwise the result from an earlier test's folder would still count and the new path
    // would not be tried. Tests declare this object before their decoders, which are therefore
    // destroyed first.
    explicit Mpeg4Folder(const std::string& folder) {
        XvidDecoder::ForgetModuleForTest();
        OwnModule::SetPathForTest(folder + "/libqlplayer.so");
    }
    // Path and remembered outcome are both put back, so a failed load in one test does not carry
    // over into the next.
    ~Mpeg4Folder() {
        OwnModule::SetPathForTest("");
        XvidDecoder::ForgetModuleForTest();
    }
};

// The decoder is told only of the layout bytes, while the buffer really has 64 more; an overrun of
// up to 64 bytes lands in memory the test owns and can be detected.
DecodeStatus DecodeUnit(XvidDecoder& d, const std::vector<uint8_t>& unit, std::vector<BYTE>& out, size_t layout) {
    out.assign(layout + kGuardBytes, kGuard);
    return DecodeInto(d, unit.data(), static_cast<int>(unit.size()), out.data(), static_cast<int>(layout));
}

// Looks at the last 64 bytes only, so it needs a buffer sized by layout plus guard, as DecodeUnit
// leaves it.
bool GuardIntact(const std::vector<BYTE>& out) {
    return std::all_of(out.end() - kGuardBytes, out.end(), [](BYTE b) { return b == kGuard; });
}
}  // namespace

// With quality 0 the window decides, and it must exceed the picture in both directions: 800 x 600
// over 352 x 288 gives 6, 800 x 288 gives 0. With quality 1 the picture size decides: 705 x 577
// gives 0 even in a larger window, while 1280 x 576 still gives 6 because only its width is large.
TEST(XvidDecoder, PostProcessingChoice) {
    const RECT big{0, 0, 800, 600};
    const RECT exact{0, 0, 352, 288};
    const RECT wideOnly{0, 0, 800, 288};
    struct Case {
        int quality;
        const RECT* window;
        int w, h, flags;
    } cases[] = {
        {0, &big, 352, 288, 6},                                   // shown enlarged
        {0, &exact, 352, 288, 0},                                 // the window is the picture size
        {0, &wideOnly, 352, 288, 0},                              // wider but not taller
        {0, nullptr, 352, 288, 0},   {1, nullptr, 720, 576, 6},   // 576 is not more than 576
        {1, nullptr, 1280, 720, 0},                               // large pictures never
        {1, &big, 705, 577, 0},      {1, nullptr, 1280, 576, 6},  // large in one dimension only
    };
    for (const auto& c : cases)
        EXPECT_EQ(XvidDecoder::PostFlags(c.quality, c.window, c.w, c.h), c.flags)
            << c.quality << " " << c.w << "x" << c.h << (c.window ? " window" : "");
}

TEST(XvidDecoder, PicturesComeBackCloseToTheirSource) {
    Mpeg4Folder folder(QL_TEST_MODULE_DIR);
    for (auto [w, h] : {std::pair{352, 288}, std::pair{704, 576}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Mpeg4Stream s = EncodeMpeg4(w, h, 6, 3);
        XvidDecoder d;
        ASSERT_EQ(d.Open(3, nullptr), 0);
        d.SetPicSize(w, h);
        ASSERT_TRUE(d.HasInstance());
        const size_t layout = static_cast<size_t>(w) * h * 3 / 2;
        std::vector<BYTE> out;
        // Unit i is compared with source picture i, which holds only while every unit yields its
        // own picture at once, with none held back or reordered.
        for (size_t i = 0; i < s.units.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(DecodeUnit(d, s.units[i].bytes, out, layout), DecodeStatus::kOutput);
            EXPECT_TRUE(GuardIntact(out));
            const SourcePicture& src = s.pictures[i];
            // The planes are packed without padding: at 352 x 288, U starts at byte 101376 and V
            // at 126720.
            const BYTE* u = out.data() + src.LumaSize();
            const BYTE* v = u + src.ChromaSize();
            EXPECT_GT(MediaFactory::Psnr(out.data(), src.Y(), src.LumaSize()), 35.0);
            EXPECT_GT(MediaFactory::Psnr(u, src.U(), src.ChromaSize()), 35.0);
            EXPECT_GT(MediaFactory::Psnr(v, src.V(), src.ChromaSize()), 35.0);
            // Comparing U with the source's V must come out poor; this catches exchanged chroma
            // planes and shows that the two source planes differ enough for the checks above to
            // mean something.
            EXPECT_LT(MediaFactory::Psnr(u, src.V(), src.ChromaSize()), 25.0);
        }
    }
}

// The stored size is the layout written, whatever the stream's size; a
// buffer smaller than that layout is not written at all.
TEST(XvidDecoder, ConfiguredSizeBoundsTheOutput) {
    Mpeg4Folder folder(QL_TEST_MODULE_DIR);
    Mpeg4Stream s = EncodeMpeg4(352, 288, 2, 25);
    struct Case {
        int w, h;
    } cases[] = {{176, 144}, {800, 600}, {352, 288}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        XvidDecoder d;
        ASSERT_EQ(d.Open(0, nullptr), 0);
        d.SetPicSize(c.w, c.h);
        // The room follows the configured size and not the stream's: 38016 bytes for 176 x 144,
        // 720000 for 800 x 600, though the stream is 352 x 288 throughout.
        const size_t layout = static_cast<size_t>(c.w) * c.h * 3 / 2;
        std::vector<BYTE> out;
        for (const auto& unit : s.units) {
            ASSERT_EQ(DecodeUnit(d, unit.bytes, out, layout), DecodeStatus::kOutput);
            EXPECT_TRUE(GuardIntact(out));
        }
        // The buffer now holds the second unit's picture, hence index 1. Its top-left sample is
        // expected at byte 0 for all three layouts.
        EXPECT_NEAR(out[0], s.pictures[1].Y()[0], 4);
        // Refilled because the buffer still holds the last picture; the check that nothing was
        // written needs a known content.
        out.assign(layout, kGuard);
        EXPECT_EQ(DecodeInto(d, s.units[1].bytes.data(), static_cast<int>(s.units[1].bytes.size()), out.data(),
                             static_cast<int>(layout) - 1),
                  DecodeStatus::kFailed);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == kGuard; }));
    }
}

TEST(XvidDecoder, WindowAndQualityChooseThePostProcessingOfEachFrame) {
    Mpeg4Folder folder(QL_TEST_MODULE_DIR);
    Mpeg4Stream s = EncodeMpeg4(352, 288, 3, 25);
    HWND wnd = QLW_CreateWindow(800, 600, 0, 0);
    ASSERT_NE(wnd, nullptr);
    XvidDecoder d;
    FakePortHost host(7);
    d.UsePort(&host);
    ASSERT_EQ(d.Open(7, wnd), 0);
    // Opening an already open decoder again succeeds.
    EXPECT_EQ(d.Open(7, nullptr), 0);
    EXPECT_EQ(d.Window(), wnd) << "a null window keeps the one given before";
    std::vector<BYTE> out;
    const size_t layout = 352 * 288 * 3 / 2;
    ASSERT_EQ(DecodeUnit(d, s.units[0].bytes, out, layout), DecodeStatus::kOutput);
    EXPECT_EQ(d.LastFrameParam().nPostFlags, 6);
    // The decoder still has the handle of the destroyed window. With quality 0 the flags drop to 0
    // on the next frame, so they are worked out per frame and not fixed at Open.
    QLW_DestroyWindow(wnd);
    host.picQuality = 0;
    ASSERT_EQ(DecodeUnit(d, s.units[1].bytes, out, layout), DecodeStatus::kOutput);
    EXPECT_EQ(d.LastFrameParam().nPostFlags, 0);
    // Quality 1 needs no window: 352 x 288 is not a large picture, so the flags return to 6.
    host.picQuality = 1;
    ASSERT_EQ(DecodeUnit(d, s.units[2].bytes, out, layout), DecodeStatus::kOutput);
    EXPECT_EQ(d.LastFrameParam().nPostFlags, 6);
}

TEST(XvidDecoder, SizeChangeReplacesTheInstanceAndHeadersAloneGiveNoPicture) {
    Mpeg4Folder folder(QL_TEST_MODULE_DIR);
    XvidDecoder d;
    ASSERT_EQ(d.Open(0, nullptr), 0);
    d.SetPicSize(352, 288);
    Mpeg4Stream s = EncodeMpeg4(352, 288, 1);
    const std::vector<uint8_t>& key = s.units[0].bytes;
    static const uint8_t kVop[] = {0, 0, 1, 0xB6};
    // Splits the key frame at its first VOP start code, leaving the stream headers before it and
    // the coded picture from it onwards.
    auto at = std::search(key.begin(), key.end(), std::begin(kVop), std::end(kVop));
    std::vector<BYTE> out;
    EXPECT_EQ(DecodeUnit(d, std::vector<uint8_t>(key.begin(), at), out, 352 * 288 * 3 / 2), DecodeStatus::kNoOutput);
    // The picture decodes without its headers because the instance kept them from the call before;
    // the two halves must go to the same decoder in this order.
    EXPECT_EQ(DecodeUnit(d, std::vector<uint8_t>(at, key.end()), out, 352 * 288 * 3 / 2), DecodeStatus::kOutput);
    EXPECT_EQ(d.Control(0, 0), 0);
    EXPECT_EQ(d.Control(2, 0), -1);
    EXPECT_EQ(d.Close(), 0);
    EXPECT_EQ(DecodeUnit(d, key, out, 352 * 288 * 3 / 2), DecodeStatus::kFailed);
}

TEST(XvidDecoder, ModuleIsFoundOnlyBesideTheLibrary) {
    TempDir dir;
    Mpeg4Folder folder(dir.Path());
    XvidDecoder d;
    // The temporary folder is empty, so Open fails even though the module exists in the test
    // module folder: no other place is searched.
    EXPECT_EQ(d.Open(0, nullptr), -1);
    EXPECT_EQ(XvidDecoder::Module().Path(), dir.File("libdllmpeg4.so"));
    EXPECT_EQ(d.Control(0, 0), -1);
    // Not tried again while the library stays loaded.
    ASSERT_TRUE(CopyFile(std::string(QL_TEST_MODULE_DIR) + "/libdllmpeg4.so", dir.File("libdllmpeg4.so")));
    // The file is there now, so a second attempt could succeed; -1 shows that the earlier failure
    // is remembered.
    EXPECT_EQ(d.Reset(), -1);
}

TEST(XvidDecoder, ModuleBesideTheLibraryIsLoaded) {
    TempDir dir;
    ASSERT_TRUE(CopyFile(std::string(QL_TEST_MODULE_DIR) + "/libdllmpeg4.so", dir.File("libdllmpeg4.so")));
    // The copy must be in place before Open, since a failed first look would be kept.
    Mpeg4Folder folder(dir.Path());
    XvidDecoder d;
    EXPECT_EQ(d.Open(0, nullptr), 0);
    EXPECT_TRUE(d.HasInstance());
}

// A stream with B-frames as Xvid makes it: the first frame's picture is held
// back (no failure, no "no picture"), each later frame gives one in display
// order, and the last comes from Drain; DropHeld forgets it, and a stream
// without B-frames has nothing to drain.
TEST(XvidDecoder, HeldPicturesAreNoFailureAndComeFromTheDrain) {
    Mpeg4Folder folder(QL_TEST_MODULE_DIR);
    const size_t layout = 176 * 144 * 3 / 2;
    for (int bFrames : {2, 0}) {
        SCOPED_TRACE(bFrames);
        Mpeg4EncodeOptions o;
        o.gop = 10;
        o.bitRate = 400000;
        o.bFrames = bFrames;
        o.xvidcore = true;
        const Mpeg4Stream s = EncodeMpeg4(176, 144, 12, o);
        for (bool drop : {false, true}) {
            XvidDecoder d;
            ASSERT_EQ(d.Open(0, nullptr), 0);
            d.SetPicSize(176, 144);
            std::vector<BYTE> out;
            size_t pictures = 0;
            for (size_t i = 0; i < s.units.size(); ++i) {
                out.assign(layout + kGuardBytes, kGuard);
                DecodeOutput got{out.data(), int(layout)};
                const DecodeStatus r = d.Decode({s.units[i].bytes.data(), int(s.units[i].bytes.size())}, got);
                // Only the first unit of the B-frame stream may come back empty, and bHeld tells
                // this apart from a unit that has no picture to give.
                if (i == 0 && bFrames > 0) {
                    EXPECT_EQ(r, DecodeStatus::kNoOutput);
                    EXPECT_TRUE(got.bHeld);
                } else {
                    EXPECT_EQ(r, DecodeStatus::kOutput) << i;
                    ++pictures;
                }
            }
            if (drop)
                d.DropHeld();
            // Without B-frames, or after DropHeld, the drain must leave nBytes at 0.
            DecodeOutput last{out.data(), int(layout)};
            const bool drained = d.Drain(last) == DecodeStatus::kOutput;
            EXPECT_EQ(drained, bFrames > 0 && !drop);
            EXPECT_EQ(last.nBytes, drained ? int(layout) : 0);
            EXPECT_TRUE(GuardIntact(out));
            if (drained) {
                EXPECT_GT(MediaFactory::Psnr(out.data(), s.pictures.back().Y(), s.pictures.back().LumaSize()), 30.0);
            }
            // A held picture is handed out once; a second drain finds nothing.
            EXPECT_EQ(d.Drain(last), DecodeStatus::kNoOutput);
            // For 12 source pictures with B-frames, 11 come from Decode and 1 from the drain, or
            // 11 in all after DropHeld. Without B-frames all 12 come from Decode, dropped or not.
            EXPECT_EQ(pictures + (drained ? 1 : 0), drop && bFrames > 0 ? s.pictures.size() - 1 : s.pictures.size());
        }
    }
}
