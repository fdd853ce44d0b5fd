// libdllmpeg4.so through its entries: the encoder as conversion drives it,
// the decoder on its own pictures and on FFmpeg's, the output layout fixed
// by the creation size whatever the stream's size.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <xvid.h>

#include "mpeg4/mpeg4_api.h"
#include "support/media_factory.h"
#include "support/mpeg4_media.h"

namespace {
constexpr uint8_t kGuard = 0x5A;
constexpr size_t kGuardBytes = 64;

struct Module : Mpeg4ModuleEntries {
    Module() : Mpeg4ModuleEntries(QL_TEST_MODULE_DIR "/libdllmpeg4.so") {}

    void* NewDecoder(int w, int h) const {
        XvidDecCreateParam p{w, h, nullptr};
        uint32_t zero = 0;
        return decore(nullptr, MPEG4_DEC_CREATE, &p, &zero) == MPEG4_OK ? p.hInstance : nullptr;
    }
    // Decodes into a picture of w x h followed by guard bytes.
    int Decode(void* dec, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out, int w, int h,
               int post = 0) const {
        out.assign(static_cast<size_t>(w) * h * 3 / 2 + kGuardBytes, kGuard);
        XvidDecFrameParam f{};
        f.pBitstream = bytes.data();
        f.nLength = static_cast<int32_t>(bytes.size());
        f.pOutput = out.data();
        f.nColorSpace = MPEG4_CSP_I420;
        f.nPostFlags = post;
        return decore(dec, MPEG4_DEC_DECODE, &f, nullptr);
    }
};

// The encoder as AVI conversion creates it.
XvidEncCreateParam ConversionCreate(int w, int h, int keyInterval) {
    return XvidEncCreateParam{w, h, 1, 25, 900000, 16, 100, 100, 32, 2, keyInterval, nullptr};
}

XvidEncFrameParam ConversionFrame(uint8_t* out, const uint8_t* picture) {
    XvidEncFrameParam f{};
    f.nGeneral = MPEG4_ENC_H263QUANT;
    f.pBitstream = out;
    f.nLength = -1;
    f.pImage = picture;
    f.nColorSpace = MPEG4_CSP_I420;
    f.nQuant = 3;
    f.nIntra = -1;
    return f;
}

bool GuardIntact(const std::vector<uint8_t>& out) {
    return std::all_of(out.end() - kGuardBytes, out.end(), [](uint8_t b) { return b == kGuard; });
}

void ExpectClose(const std::vector<uint8_t>& out, const SourcePicture& src, double minDb) {
    const uint8_t* y = out.data();
    const uint8_t* u = y + src.LumaSize();
    const uint8_t* v = u + src.ChromaSize();
    EXPECT_GT(MediaFactory::Psnr(y, src.Y(), src.LumaSize()), minDb);
    EXPECT_GT(MediaFactory::Psnr(u, src.U(), src.ChromaSize()), minDb);
    EXPECT_GT(MediaFactory::Psnr(v, src.V(), src.ChromaSize()), minDb);
    EXPECT_LT(MediaFactory::Psnr(u, src.V(), src.ChromaSize()), 25.0) << "U and V swapped would go unnoticed";
}
}  // namespace

TEST(Mpeg4Module, EncodedPicturesDecodeCloseToTheirSource) {
    Module m;
    ASSERT_TRUE(m.Ok()) << dlerror();
    struct Case {
        int w, h, keyInterval;
    } cases[] = {{352, 288, 4}, {704, 576, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        XvidEncCreateParam create = ConversionCreate(c.w, c.h, c.keyInterval);
        ASSERT_EQ(m.encore(nullptr, MPEG4_ENC_CREATE, &create, nullptr), MPEG4_OK);
        ASSERT_NE(create.hInstance, nullptr);
        void* dec = m.NewDecoder(c.w, c.h);
        ASSERT_NE(dec, nullptr);
        std::vector<uint8_t> bitstream(MPEG4_ENC_DEFAULT_CAPACITY), out;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            SourcePicture pic = MediaFactory::TestPicture(c.w, c.h, i);
            XvidEncFrameParam f = ConversionFrame(bitstream.data(), pic.data.data());
            XvidEncStats stats{};
            ASSERT_EQ(m.encore(create.hInstance, MPEG4_ENC_ENCODE, &f, &stats), MPEG4_OK);
            ASSERT_GT(f.nLength, 0);
            EXPECT_EQ(f.nIntra, i % c.keyInterval == 0 ? 1 : 0);
            EXPECT_EQ(stats.nQuant, 3);
            std::vector<uint8_t> frame(bitstream.begin(), bitstream.begin() + f.nLength);
            ASSERT_EQ(m.Decode(dec, frame, out, c.w, c.h), MPEG4_OK);
            EXPECT_TRUE(GuardIntact(out));
            ExpectClose(out, pic, 33.0);
        }
        EXPECT_EQ(m.encore(create.hInstance, MPEG4_ENC_DESTROY, nullptr, nullptr), MPEG4_OK);
        EXPECT_EQ(m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr), MPEG4_OK);
    }
}

TEST(Mpeg4Module, FrameLargerThanTheOutputIsNotWrittenAndTheNextIsKey) {
    Module m;
    ASSERT_TRUE(m.Ok());
    XvidEncCreateParam create = ConversionCreate(352, 288, 100);
    ASSERT_EQ(m.encore(nullptr, MPEG4_ENC_CREATE, &create, nullptr), MPEG4_OK);
    std::vector<uint8_t> bitstream(MPEG4_ENC_DEFAULT_CAPACITY, kGuard);
    SourcePicture pic = MediaFactory::TestPicture(352, 288, 0);
    XvidEncFrameParam f = ConversionFrame(bitstream.data(), pic.data.data());
    ASSERT_EQ(m.encore(create.hInstance, MPEG4_ENC_ENCODE, &f, nullptr), MPEG4_OK);
    f = ConversionFrame(bitstream.data(), pic.data.data());
    f.nLength = 8;
    std::fill(bitstream.begin(), bitstream.end(), kGuard);
    EXPECT_EQ(m.encore(create.hInstance, MPEG4_ENC_ENCODE, &f, nullptr), MPEG4_ERR_SIZE);
    EXPECT_EQ(f.nLength, -1);
    EXPECT_TRUE(std::all_of(bitstream.begin(), bitstream.end(), [](uint8_t b) { return b == kGuard; }));
    f = ConversionFrame(bitstream.data(), pic.data.data());
    ASSERT_EQ(m.encore(create.hInstance, MPEG4_ENC_ENCODE, &f, nullptr), MPEG4_OK);
    EXPECT_EQ(f.nIntra, 1);
    m.encore(create.hInstance, MPEG4_ENC_DESTROY, nullptr, nullptr);
}

TEST(Mpeg4Module, FfmpegPicturesDecodeCloseToTheirSource) {
    Module m;
    ASSERT_TRUE(m.Ok());
    for (auto [w, h] : {std::pair{352, 288}, std::pair{704, 576}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Mpeg4Stream s = EncodeMpeg4(w, h, 5, 3);
        void* dec = m.NewDecoder(w, h);
        ASSERT_NE(dec, nullptr);
        std::vector<uint8_t> out;
        // Post-processing smooths, and stays close to the source.
        for (int post : {0, MPEG4_PP_ON}) {
            for (size_t i = 0; i < s.units.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "post " << post << " frame " << i);
                EXPECT_EQ(s.units[i].key, i % 3 == 0);
                ASSERT_EQ(m.Decode(dec, s.units[i].bytes, out, w, h, post), MPEG4_OK);
                EXPECT_TRUE(GuardIntact(out));
                ExpectClose(out, s.pictures[i], post ? 30.0 : 35.0);
            }
        }
        m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr);
    }
}

namespace {
// What libxvidcore alone gives for one unit, in the creation layout at the
// start of a guarded buffer like Module::Decode's: the picture's top-left
// part, black beyond.
std::vector<uint8_t> InLayout(const std::vector<uint8_t>& pic, int w, int h, int outW, int outH) {
    const size_t area = static_cast<size_t>(outW) * outH;
    std::vector<uint8_t> out(area * 3 / 2 + kGuardBytes, kGuard);
    struct Plane {
        size_t from, to;
        int w, h, outW, outH;
        uint8_t black;
    } planes[] = {
        {0, 0, w, h, outW, outH, 16},
        {static_cast<size_t>(w) * h, area, w / 2, h / 2, outW / 2, outH / 2, 128},
        {static_cast<size_t>(w) * h * 5 / 4, area * 5 / 4, w / 2, h / 2, outW / 2, outH / 2, 128},
    };
    for (const Plane& p : planes)
        for (int r = 0; r < p.outH; ++r)
            for (int c = 0; c < p.outW; ++c)
                out[p.to + static_cast<size_t>(r) * p.outW + c] = r < p.h && c < p.w
                                                                      ? pic[p.from + static_cast<size_t>(r) * p.w + c]
                                                                      : p.black;
    return out;
}
}  // namespace

// Whatever the output layout, the module gives libxvidcore's own pictures
// byte for byte: decoded straight into the layout where the stream fits
// (padded with black where the layout is larger), through a picture of its
// own where it does not (cropped), as cameras and FFmpeg make streams without
// B-frames (those are checked in display order below): post-processing on
// some frames, a brightness offset, a break in the stream. Calls that give no
// picture write nothing.
TEST(Mpeg4Module, PicturesAreLibxvidcoreOwnInEveryLayout) {
    Module m;
    ASSERT_TRUE(m.Ok());
    auto options = [](int bFrames, bool xvid) {
        Mpeg4EncodeOptions o;
        o.gop = 6;
        o.bitRate = 1000000;
        o.grain = 2;
        o.bFrames = bFrames;
        o.xvid = xvid;
        return o;
    };
    struct StreamCase {
        const char* name;
        Mpeg4EncodeOptions options;
    } streams[] = {
        {"mpeg4", options(0, false)},
    };
    struct Layout {
        int w, h;
    } layouts[] = {{352, 288}, {360, 296}, {704, 576}, {353, 291}, {176, 144}, {400, 240}};
    for (const StreamCase& sc : streams) {
        Mpeg4Stream s = EncodeMpeg4(352, 288, 14, sc.options);
        for (const Layout& l : layouts) {
            SCOPED_TRACE(testing::Message() << sc.name << " into " << l.w << "x" << l.h);
            XvidcoreDecoder ref;
            void* dec = m.NewDecoder(l.w, l.h);
            ASSERT_NE(dec, nullptr);
            std::vector<uint8_t> expected, got;
            int pictures = 0;
            for (size_t i = 0; i < s.units.size(); ++i) {
                SCOPED_TRACE(i);
                int flags = 0, brightness = 0;
                if (i == 8) {  // a break in the stream, just before a key frame in coded order or not
                    XvidControlParam brk{MPEG4_CTL_DISCONTINUITY, 0};
                    ASSERT_EQ(m.decore(dec, MPEG4_DEC_CONTROL, &brk, nullptr), MPEG4_OK);
                    flags |= XVID_DISCONTINUITY;
                }
                if (i >= 10) {
                    XvidControlParam bright{MPEG4_CTL_BRIGHTNESS, 20};
                    ASSERT_EQ(m.decore(dec, MPEG4_DEC_CONTROL, &bright, nullptr), MPEG4_OK);
                    brightness = 20;
                }
                const int post = i % 3 == 2 ? MPEG4_PP_ON : 0;
                if (post)
                    flags |= XVID_DEBLOCKY | XVID_DEBLOCKUV;
                std::vector<uint8_t> pic;
                const bool refPicture = ref.Decode(s.units[i].bytes, pic, flags, brightness);
                const int r = m.Decode(dec, s.units[i].bytes, got, l.w, l.h, post);
                if (!refPicture) {
                    EXPECT_EQ(r, MPEG4_NO_PICTURE);
                    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == kGuard; }));
                    continue;
                }
                ASSERT_EQ(r, MPEG4_OK);
                ++pictures;
                expected = InLayout(pic, ref.Width(), ref.Height(), l.w, l.h);
                ASSERT_EQ(got.size(), expected.size());
                const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
                EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin());
            }
            EXPECT_GE(pictures, 8);
            m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr);
        }
    }
}

// The creation size is the output layout: a larger stream is cropped to its
// top-left part, a smaller one padded with black; nothing beyond the layout
// is written.
TEST(Mpeg4Module, OutputTakesTheCreationSize) {
    Module m;
    ASSERT_TRUE(m.Ok());
    Mpeg4Stream s = EncodeMpeg4(352, 288, 1);
    const SourcePicture& src = s.pictures[0];
    struct Case {
        int w, h;
    } cases[] = {{176, 144}, {352, 288}, {704, 576}, {360, 290}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        void* dec = m.NewDecoder(c.w, c.h);
        ASSERT_NE(dec, nullptr);
        std::vector<uint8_t> out;
        ASSERT_EQ(m.Decode(dec, s.units[0].bytes, out, c.w, c.h), MPEG4_OK);
        EXPECT_TRUE(GuardIntact(out));
        const int cw = std::min(c.w, 352), ch = std::min(c.h, 288);
        double worst = 99;
        for (int r = 0; r < ch; ++r)
            worst = std::min(worst, MediaFactory::Psnr(out.data() + static_cast<size_t>(r) * c.w,
                                                       src.Y() + static_cast<size_t>(r) * 352, cw));
        EXPECT_GT(worst, 30.0);
        if (c.w > 352) {
            EXPECT_EQ(out[static_cast<size_t>(c.w) - 1], 16);  // padding is black
        }
        if (c.h > 288) {
            EXPECT_EQ(out[static_cast<size_t>(c.w) * (c.h - 1)], 16);
        }
        const uint8_t* v = out.data() + static_cast<size_t>(c.w) * c.h * 5 / 4;
        if (c.w > 352 || c.h > 288) {
            EXPECT_EQ(v[static_cast<size_t>(c.w / 2) * (c.h / 2) - 1], 128);
        }
        m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr);
    }
}

TEST(Mpeg4Module, HeadersAloneGiveNoPictureAndLeaveTheOutput) {
    Module m;
    ASSERT_TRUE(m.Ok());
    Mpeg4Stream s = EncodeMpeg4(352, 288, 1);
    const std::vector<uint8_t>& key = s.units[0].bytes;
    static const uint8_t kVop[] = {0, 0, 1, 0xB6};
    auto at = std::search(key.begin(), key.end(), std::begin(kVop), std::end(kVop));
    ASSERT_NE(at, key.end());
    void* dec = m.NewDecoder(352, 288);
    std::vector<uint8_t> out;
    EXPECT_EQ(m.Decode(dec, std::vector<uint8_t>(key.begin(), at), out, 352, 288), MPEG4_NO_PICTURE);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }));
    EXPECT_EQ(m.Decode(dec, std::vector<uint8_t>(at, key.end()), out, 352, 288), MPEG4_OK);
    ExpectClose(out, s.pictures[0], 35.0);
    // A lone 0x7F byte (a dropped frame's mark) makes xvidcore repeat its
    // last picture while it reports none: nothing reaches the caller.
    EXPECT_EQ(m.Decode(dec, {0x7F}, out, 352, 288), MPEG4_NO_PICTURE);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }));
    m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr);
}

// A sequence header of a size the module refuses (a side beyond 4096) fails,
// and the frames that follow it give nothing, rather than being decoded in
// that size into the picture of the size before, until a header of a size
// taken comes.
TEST(Mpeg4Module, RefusedSequenceSizeWritesNothingUntilTheNextHeader) {
    Module m;
    ASSERT_TRUE(m.Ok());
    Mpeg4Stream normal = EncodeMpeg4(64, 64, 1);
    Mpeg4Stream tall = EncodeMpeg4(64, 4112, 2);
    void* dec = m.NewDecoder(64, 64);
    ASSERT_NE(dec, nullptr);
    std::vector<uint8_t> out;
    ASSERT_EQ(m.Decode(dec, normal.units[0].bytes, out, 64, 64), MPEG4_OK);
    EXPECT_NE(m.Decode(dec, tall.units[0].bytes, out, 64, 64), MPEG4_OK);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }));
    EXPECT_EQ(m.Decode(dec, tall.units[1].bytes, out, 64, 64), MPEG4_NO_PICTURE);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }));
    ASSERT_EQ(m.Decode(dec, normal.units[0].bytes, out, 64, 64), MPEG4_OK);
    ExpectClose(out, normal.pictures[0], 35.0);
    m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr);
}

TEST(Mpeg4Module, RefusesWhatItCannotDo) {
    Module m;
    ASSERT_TRUE(m.Ok());
    uint32_t zero = 0;
    EXPECT_EQ(m.init(nullptr, 7, &zero, nullptr), MPEG4_ERR_FAIL);
    for (auto [w, h] : {std::pair{0, 288}, std::pair{352, -1}}) {
        XvidDecCreateParam p{w, h, reinterpret_cast<void*>(1)};
        EXPECT_NE(m.decore(nullptr, MPEG4_DEC_CREATE, &p, &zero), MPEG4_OK);
        EXPECT_EQ(p.hInstance, nullptr);
    }
    XvidEncCreateParam odd = ConversionCreate(351, 288, 25);
    EXPECT_NE(m.encore(nullptr, MPEG4_ENC_CREATE, &odd, nullptr), MPEG4_OK);
    EXPECT_NE(m.decore(nullptr, MPEG4_DEC_DECODE, nullptr, nullptr), MPEG4_OK);
    EXPECT_NE(m.encore(nullptr, MPEG4_ENC_ENCODE, nullptr, nullptr), MPEG4_OK);
    EXPECT_NE(m.decore(nullptr, 9, nullptr, nullptr), MPEG4_OK);

    void* dec = m.NewDecoder(352, 288);
    ASSERT_NE(dec, nullptr);
    std::vector<uint8_t> out(352 * 288 * 3 / 2);
    std::vector<uint8_t> bytes = EncodeMpeg4(352, 288, 1).units[0].bytes;
    XvidDecFrameParam f{0, bytes.data(), static_cast<int32_t>(bytes.size()), out.data(), 1, 0, {}};
    EXPECT_EQ(m.decore(dec, MPEG4_DEC_DECODE, &f, nullptr), MPEG4_ERR_FAIL);  // another colour space
    for (int mode : {MPEG4_CTL_DISCONTINUITY, MPEG4_CTL_BRIGHTNESS}) {
        XvidControlParam ctl{mode, 0};
        EXPECT_EQ(m.decore(dec, MPEG4_DEC_CONTROL, &ctl, nullptr), MPEG4_OK);
    }
    XvidControlParam unknown{5, 0};
    EXPECT_EQ(m.decore(dec, MPEG4_DEC_CONTROL, &unknown, nullptr), MPEG4_ERR_FAIL);
    EXPECT_EQ(m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr), MPEG4_OK);
}

namespace {
// Every picture the module gives for the units, then from its flush.
struct DecodedRun {
    std::vector<std::vector<uint8_t>> pictures;
    int delayed = 0;
    int noPicture = 0;
    size_t beforeFlush = 0;
};

int Flush(const Module& m, void* dec, std::vector<uint8_t>& out, int w, int h) {
    out.assign(static_cast<size_t>(w) * h * 3 / 2 + kGuardBytes, kGuard);
    XvidDecFrameParam f{};
    f.pOutput = out.data();
    f.nColorSpace = MPEG4_CSP_I420;
    return m.decore(dec, MPEG4_DEC_FLUSH, &f, nullptr);
}

DecodedRun DecodeAll(const Module& m, void* dec, const Mpeg4Stream& s, int w, int h, int post) {
    DecodedRun run;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.units.size(); ++i) {
        const int r = m.Decode(dec, s.units[i].bytes, out, w, h, post);
        EXPECT_TRUE(r == MPEG4_OK || r == MPEG4_DELAYED || r == MPEG4_NO_PICTURE) << "unit " << i << ": " << r;
        if (r == MPEG4_OK) {
            EXPECT_TRUE(GuardIntact(out));
            run.pictures.emplace_back(out.begin(), out.end() - kGuardBytes);
        } else {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; })) << "unit " << i;
            ++(r == MPEG4_DELAYED ? run.delayed : run.noPicture);
        }
    }
    run.beforeFlush = run.pictures.size();
    for (int n = 0; n < 8 && Flush(m, dec, out, w, h) == MPEG4_OK; ++n)
        run.pictures.emplace_back(out.begin(), out.end() - kGuardBytes);
    return run;
}

// The source picture (in display order) a decoded one is closest to.
size_t Closest(const std::vector<uint8_t>& pic, const std::vector<SourcePicture>& sources) {
    size_t best = 0;
    double bestDb = -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        const double db = MediaFactory::Psnr(pic.data(), sources[i].Y(), sources[i].LumaSize());
        if (db > bestDb) {
            bestDb = db;
            best = i;
        }
    }
    return best;
}
}  // namespace

// Streams with B-frames, as Xvid makes them by default (two B-frames, packed
// or not) and as FFmpeg does: every picture comes once, in display order,
// equal to libxvidcore's own display-order decode in any layout; a frame
// whose picture is held back says so, and the last held picture comes from
// the flush. A stream without B-frames gives every picture at once and
// holds none back.
TEST(Mpeg4Module, BFramePicturesComeOnceInDisplayOrderAndTheLastFromTheFlush) {
    Module m;
    ASSERT_TRUE(m.Ok());
    auto options = [](int bFrames, bool xvidcore, bool packed) {
        Mpeg4EncodeOptions o;
        o.gop = 12;
        o.bitRate = 600000;
        o.grain = 2;
        o.bFrames = bFrames;
        o.xvidcore = xvidcore;
        o.packed = packed;
        return o;
    };
    const struct {
        const char* name;
        Mpeg4EncodeOptions options;
        int held;  // pictures a stream holds back at a time
    } streams[] = {
        {"Xvid", options(2, true, false), 1},
        {"Xvid packed", options(2, true, true), 1},
        {"FFmpeg mpeg4 with B-frames", options(2, false, false), 1},
        {"Xvid without B-frames", options(0, true, false), 0},
    };
    const struct { int w, h, post; } layouts[] = {{176, 144, 0}, {192, 160, MPEG4_PP_ON}, {160, 128, 0}};
    for (const auto& sc : streams) {
        const Mpeg4Stream s = EncodeMpeg4(176, 144, 30, sc.options);
        for (const auto& l : layouts) {
            SCOPED_TRACE(testing::Message() << sc.name << " into " << l.w << "x" << l.h);
            void* dec = m.NewDecoder(l.w, l.h);
            ASSERT_NE(dec, nullptr);
            const DecodedRun run = DecodeAll(m, dec, s, l.w, l.h, l.post);
            m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr);
            EXPECT_EQ(run.noPicture, 0);
            // A packed stream's not-coded frame at its end stands for a
            // picture already sent.
            EXPECT_EQ(run.delayed, sc.held + std::max(0, int(s.units.size()) - int(s.pictures.size())));
            EXPECT_EQ(run.pictures.size() - run.beforeFlush, size_t(sc.held));
            ASSERT_EQ(run.pictures.size(), std::min(s.pictures.size(), s.units.size()));
            if (l.post == 0) {
                const std::vector<SourcePicture> want = XvidcoreDisplayOrder(s);
                ASSERT_EQ(want.size(), run.pictures.size());
                for (size_t i = 0; i < want.size(); ++i) {
                    std::vector<uint8_t> expected = InLayout(want[i].data, s.width, s.height, l.w, l.h);
                    expected.resize(expected.size() - kGuardBytes);
                    EXPECT_TRUE(run.pictures[i] == expected) << "picture " << i;
                }
            }
            if (l.w == s.width && l.h == s.height) {
                for (size_t i = 0; i < run.pictures.size(); ++i)
                    EXPECT_EQ(Closest(run.pictures[i], s.pictures), i) << "picture " << i << " out of order";
            }
        }
    }
}

// Held pictures dropped (a seek) never come out: neither from the flush nor
// with the next key frame; that frame's own picture follows as usual.
TEST(Mpeg4Module, DroppedHeldPicturesNeverComeOut) {
    Module m;
    ASSERT_TRUE(m.Ok());
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "not packed");
        Mpeg4EncodeOptions o;
        o.gop = 10;
        o.bitRate = 500000;
        o.bFrames = 2;
        o.xvidcore = true;
        o.packed = packed;
        const Mpeg4Stream s = EncodeMpeg4(176, 144, 20, o);
        ASSERT_TRUE(s.units[10].key);
        void* dec = m.NewDecoder(176, 144);
        ASSERT_NE(dec, nullptr);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < 6; ++i)
            m.Decode(dec, s.units[i].bytes, out, 176, 144);
        XvidDecFrameParam drop{};
        ASSERT_EQ(m.decore(dec, MPEG4_DEC_FLUSH, &drop, nullptr), MPEG4_OK);
        EXPECT_EQ(Flush(m, dec, out, 176, 144), MPEG4_NO_PICTURE);
        std::vector<std::vector<uint8_t>> shown;
        for (size_t i = 10; i < s.units.size(); ++i)
            if (m.Decode(dec, s.units[i].bytes, out, 176, 144) == MPEG4_OK)
                shown.emplace_back(out.begin(), out.end() - kGuardBytes);
        while (Flush(m, dec, out, 176, 144) == MPEG4_OK)
            shown.emplace_back(out.begin(), out.end() - kGuardBytes);
        m.decore(dec, MPEG4_DEC_DESTROY, nullptr, nullptr);
        ASSERT_EQ(shown.size(), std::min(s.pictures.size(), s.units.size()) - 10);
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(Closest(shown[i], s.pictures), 10 + i) << "picture " << i;
    }
}
