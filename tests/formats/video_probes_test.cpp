#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "bit_writer.h"
#include "codec_reference.h"
#include "video_probes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Size {
    int width = -7;
    int height = -7;
};

Bytes Nal(uint8_t header, const Bytes& rbsp) {
    Bytes out{0, 0, 0, 1, header};
    Bytes escaped = Escape(rbsp);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

// A parameter set written field by field, for values no encoder writes.
struct Sps {
    uint32_t profile = 66;
    uint64_t spsId = 0;
    uint32_t chromaFormat = 1;
    bool scaling = false;
    std::vector<std::vector<int>> lists;  // deltas of the lists that are present
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint64_t pocType = 2;
    int64_t offsetNonRef = 0;
    int64_t offsetTopBottom = 0;
    uint64_t cycle = 0;                    // announced count
    int64_t cycleOffset = 0;               // each entry
    uint64_t cycleWritten = ~uint64_t{0};  // entries actually written (all by default)
    uint64_t widthMbsMinus1 = 79;          // 1280
    uint64_t heightMapMinus1 = 44;         // 720
    bool frameMbsOnly = true;
    std::vector<uint64_t> crop;  // left, right, top, bottom offsets when cropped

    Bytes Rbsp() const {
        BitWriter w;
        w.U(profile, 8).U(0, 8).U(31, 8).Ue(spsId);
        if (profile >= 100 || profile == 44) {
            w.Ue(chromaFormat);
            if (chromaFormat == 3)
                w.U(0, 1);
            w.Ue(0).Ue(0).U(0, 1).U(scaling, 1);
            if (scaling) {
                const size_t count = chromaFormat == 3 ? 12 : 8;
                for (size_t i = 0; i < count; ++i) {
                    const bool present = i < lists.size() && !lists[i].empty();
                    w.U(present, 1);
                    if (present)
                        for (int d : lists[i])
                            w.Se(d);
                }
            }
        }
        w.Ue(log2MaxFrameNumMinus4).Ue(pocType);
        if (pocType == 0) {
            w.Ue(0);
        } else if (pocType == 1) {
            w.U(0, 1).Se(offsetNonRef).Se(offsetTopBottom).Ue(cycle);
            for (uint64_t i = 0; i < cycle && i < cycleWritten; ++i)
                w.Se(cycleOffset);
        }
        w.Ue(1).U(0, 1).Ue(widthMbsMinus1).Ue(heightMapMinus1).U(frameMbsOnly, 1);
        if (!frameMbsOnly)
            w.U(0, 1);
        w.U(1, 1).U(!crop.empty(), 1);  // direct_8x8, frame_cropping_flag
        for (uint64_t c : crop)
            w.Ue(c);
        w.U(0, 1).Trailing();  // no VUI
        return w.Bytes();
    }
    Bytes Unit() const { return Nal(0x67, Rbsp()); }

    // With a parameter set and an IDR slice header behind it, so that
    // libavcodec's parser reports the size.
    Bytes AccessUnit() const {
        Bytes out = Unit();
        BitWriter pps;
        pps.Ue(0).Ue(spsId).U(0, 1).U(0, 1).Ue(0).Ue(0).Ue(0).U(0, 1).U(0, 2).Se(0).Se(0).Se(0);
        pps.U(1, 1).U(0, 1).U(0, 1).Trailing();
        Bytes p = Nal(0x68, pps.Bytes());
        out.insert(out.end(), p.begin(), p.end());
        BitWriter slice;
        slice.Ue(0).Ue(7).Ue(0).U(0, int(log2MaxFrameNumMinus4) + 4);
        if (!frameMbsOnly)
            slice.U(0, 1);
        slice.Ue(0);
        if (pocType == 0)
            slice.U(0, 4);
        else if (pocType == 1)
            slice.Se(0);
        slice.U(0, 1).U(0, 1).Se(0).Ue(1).Trailing();
        Bytes s = Nal(0x65, slice.Bytes());
        for (int i = 0; i < 16; ++i)
            s.push_back(0xA5);
        out.insert(out.end(), s.begin(), s.end());
        return out;
    }
};

Size ProbeSps(const Bytes& unit, int* result) {
    Size s;
    *result = probe_video_size(unit.data(), unit.size(), &s.width, &s.height);
    return s;
}

// Real parameter sets: libx264 through libavcodec, against the size
// libavcodec's own parser reads from the same unit. The probe reports the
// picture as shown: cropped, and both fields of a field-coded stream.
TEST(H264Probe, EncodedParameterSetsGiveTheShownSize) {
    struct Case {
        const char* name;
        EncoderSetup setup;
    } cases[] = {
        {"baseline 1280x720", {"libx264", 1280, 720, "yuv420p", "baseline", ""}},
        {"main, cropped 350x286", {"libx264", 350, 286, "yuv420p", "main", ""}},
        {"high 1920x1080", {"libx264", 1920, 1080, "yuv420p", "high", ""}},
        {"high, cropped 640x360", {"libx264", 640, 360, "yuv420p", "high", ""}},
        {"high 4:4:4", {"libx264", 320, 240, "yuv444p", "high444", ""}},
        {"high 4:2:2 odd crop 322x242", {"libx264", 322, 242, "yuv422p", "high422", ""}},
        {"high interlaced 720x576", {"libx264", 720, 576, "yuv420p", "high", "interlaced=1"}},
        {"main interlaced 704x576", {"libx264", 704, 576, "yuv420p", "main", "interlaced=1"}},
        {"interlaced, cropped 1920x1080", {"libx264", 1920, 1080, "yuv420p", "high", "interlaced=1"}},
        {"interlaced, cropped 4:2:2 720x486", {"libx264", 720, 486, "yuv422p", "high422", "interlaced=1"}},
        {"baseline 176x144", {"libx264", 176, 144, "yuv420p", "baseline", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes unit = EncodeKeyFrame(c.setup);
        const ReferenceSize ref = H264ParserSize(unit);
        ASSERT_GT(ref.codedWidth, 0);
        EXPECT_EQ(ref.width, c.setup.width);
        EXPECT_EQ(ref.height, c.setup.height);
        int result = 0;
        const Size s = ProbeSps(unit, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s.width, c.setup.width);
        EXPECT_EQ(s.height, c.setup.height);
    }
}

// Cropping counts in chroma samples of the chroma format (luma samples
// without chroma), rows in pairs when fields may be coded; a rectangle that
// leaves nothing makes the set unusable. Each against libavcodec's parser.
TEST(H264Probe, CroppingFollowsTheChromaFormatAndFieldCoding) {
    struct Case {
        const char* name;
        uint32_t chroma;
        bool frameMbsOnly;
        std::vector<uint64_t> crop;
        int width, height;
    } cases[] = {
        {"4:2:0, 1088 to 1080", 1, true, {0, 0, 0, 4}, 1920, 1080},
        {"4:2:0 fields, 1088 to 1080", 1, false, {0, 0, 0, 2}, 1920, 1080},
        {"4:2:0 on every side", 1, true, {1, 2, 3, 1}, 1920 - 6, 1088 - 8},
        {"monochrome", 0, true, {1, 2, 3, 1}, 1920 - 3, 1088 - 4},
        {"monochrome fields", 0, false, {0, 0, 1, 3}, 1920, 1088 - 8},
        {"4:2:2", 2, true, {1, 0, 0, 3}, 1920 - 2, 1088 - 3},
        {"4:2:2 fields", 2, false, {0, 1, 2, 0}, 1920 - 2, 1088 - 4},
        {"4:4:4", 3, true, {2, 2, 1, 1}, 1920 - 4, 1088 - 2},
        {"nothing left across", 1, true, {480, 480, 0, 4}, 0, 0},
        {"nothing left down", 1, false, {0, 0, 136, 136}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sps sps;
        sps.profile = c.chroma == 1 ? 100 : c.chroma == 2 ? 122 : 244;
        sps.chromaFormat = c.chroma;
        sps.pocType = 0;
        sps.widthMbsMinus1 = 119;                        // 1920
        sps.heightMapMinus1 = c.frameMbsOnly ? 67 : 33;  // 1088 in frames or field pairs
        sps.frameMbsOnly = c.frameMbsOnly;
        sps.crop = c.crop;
        const Bytes unit = sps.AccessUnit();
        const ReferenceSize ref = H264ParserSize(unit);
        EXPECT_EQ(ref.width, c.width);
        EXPECT_EQ(ref.height, c.height);
        int result = 0;
        const Size s = ProbeSps(unit, &result);
        EXPECT_EQ(result, c.width ? 0 : -1);
        EXPECT_EQ(s.width, c.width ? c.width : Size{}.width);
        EXPECT_EQ(s.height, c.width ? c.height : Size{}.height);
    }
}

// Values x264 never writes (it keeps its matrices in the picture parameter
// set): a second picture-order-count type whose large offsets put
// emulation-prevention bytes in front of the size fields, the 4:4:4 intra
// profile, scaling lists in the parameter set, twelve of them for 4:4:4.
TEST(H264Probe, HandBuiltParameterSetsAgreeWithLibavcodec) {
    Sps pocOne;
    pocOne.pocType = 1;
    pocOne.offsetNonRef = -(int64_t{1} << 20);
    pocOne.offsetTopBottom = 1 << 24;
    pocOne.cycle = 3;
    pocOne.cycleOffset = -(int64_t{1} << 22);
    Sps intra444;
    intra444.profile = 44;
    intra444.chromaFormat = 3;
    intra444.widthMbsMinus1 = 21;   // 352
    intra444.heightMapMinus1 = 17;  // 288
    Sps defaults;
    defaults.profile = 100;
    defaults.scaling = true;
    // -8 at entry 0: the default list; a delta to 0 later repeats the last value.
    defaults.lists = {{-8}, {}, {5, -13}, {}, {}, {}, {-8}, {3, -11}};
    defaults.pocType = 0;
    defaults.widthMbsMinus1 = 119;  // 1920
    defaults.heightMapMinus1 = 67;  // 1088
    Sps lists444 = defaults;
    lists444.profile = 244;
    lists444.chromaFormat = 3;
    lists444.lists = {{}, {}, {}, {}, {}, {}, {}, {}, {2, -10}, {}, {}, {-8}};
    lists444.widthMbsMinus1 = 39;   // 640
    lists444.heightMapMinus1 = 29;  // 480
    struct Case {
        const char* name;
        Sps sps;
        int width, height;
    } cases[] = {
        {"twelve scaling lists", lists444, 640, 480},
        {"picture-order-count type 1, escaped", pocOne, 1280, 720},
        {"profile 44", intra444, 352, 288},
        {"default scaling lists", defaults, 1920, 1088},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes unit = c.sps.AccessUnit();
        const ReferenceSize ref = H264ParserSize(unit);
        EXPECT_EQ(ref.codedWidth, c.width);
        EXPECT_EQ(ref.codedHeight, c.height);
        int result = 0;
        const Size s = ProbeSps(unit, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
    }
    EXPECT_GT(Escape(pocOne.Rbsp()).size(), pocOne.Rbsp().size()) << "no emulation prevention to remove";
}

// Parameter sets that are not H.264 or end early give -1 and leave the size
// alone; none reads past the unit (exact-size copies under ASan).
TEST(H264Probe, ImpossibleValuesAndEndsFailWithoutWriting) {
    Sps longCode;
    longCode.spsId = 0;
    Bytes longUe = [] {
        BitWriter w;
        w.U(66, 8).U(0, 8).U(31, 8).Zeros(32).U(1, 1).Zeros(32);  // 32 leading zeros
        w.Ue(0).Ue(2).Ue(1).U(0, 1).Ue(79).Ue(44).U(1, 1).Trailing();
        return Nal(0x67, w.Bytes());
    }();
    Sps cycle256;
    cycle256.pocType = 1;
    cycle256.cycle = 256;
    Sps cycle255 = cycle256;
    cycle255.cycle = 255;
    Sps cycleCut = cycle255;
    cycleCut.cycleWritten = 10;  // the count runs past the unit's end
    Sps huge;
    huge.widthMbsMinus1 = (uint64_t{1} << 32) - 2;  // 31 leading zeros: (2^32 - 1) x 16
    Sps justTooWide;
    justTooWide.widthMbsMinus1 = (uint64_t{1} << 27) - 1;  // 2^31
    Sps widest;
    widest.widthMbsMinus1 = (uint64_t{1} << 27) - 2;  // 2^31 - 16
    Sps pocThree;
    pocThree.pocType = 3;
    struct Case {
        const char* name;
        Bytes unit;
        int result;
        Size size;
    } cases[] = {
        {"32 leading zeros", longUe, -1, {}},
        {"cycle of 256", cycle256.Unit(), -1, {}},
        {"cycle of 255", cycle255.Unit(), 1, {1280, 720}},
        {"cycle past the end", cycleCut.Unit(), -1, {}},
        {"width beyond 32 bits", huge.Unit(), -1, {}},
        {"width of 2^31", justTooWide.Unit(), -1, {}},
        {"width of 2^31 - 16", widest.Unit(), 1, {2147483632, 720}},
        {"order type 3", pocThree.Unit(), -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> exact(c.unit.begin() + 1, c.unit.end());  // from 00 00 01
        Size s;
        EXPECT_EQ(h264_probe_sps(exact.data(), exact.size(), &s.width, &s.height), c.result);
        EXPECT_EQ(s.width, c.size.width);
        EXPECT_EQ(s.height, c.size.height);
    }
    // Every unit cut before the end of its cropping fields fails.
    Sps full;
    full.profile = 100;
    full.scaling = true;
    full.lists = {{1, 2, 3, -14}, {}, {}, {}, {}, {}, {-1, -7}, {}};
    full.frameMbsOnly = false;
    full.crop = {1, 1, 1, 1};
    const Bytes unit = full.Unit();
    Size whole;
    EXPECT_EQ(h264_probe_sps(unit.data() + 1, unit.size() - 1, &whole.width, &whole.height), 1);
    for (size_t cut = 0; cut + 2 < unit.size(); ++cut) {
        std::vector<uint8_t> exact(unit.begin() + 1, unit.begin() + 1 + std::ptrdiff_t(cut));
        Size s;
        EXPECT_EQ(h264_probe_sps(exact.empty() ? nullptr : exact.data(), exact.size(), &s.width, &s.height), -1) << cut;
        EXPECT_EQ(s.width, -7);
    }
}

TEST(VideoProbe, SearchSkipsFailedPositionsAndShortBuffers) {
    Sps pocThree;
    pocThree.pocType = 3;
    Sps good;
    good.widthMbsMinus1 = 43;   // 704
    good.heightMapMinus1 = 35;  // 576
    Bytes buf = pocThree.Unit();
    Bytes second = good.Unit();
    buf.insert(buf.end(), second.begin(), second.end());
    Size s;
    EXPECT_EQ(probe_video_header(buf.data(), buf.size(), &s.width, &s.height), 1);
    EXPECT_EQ(s.width, 704);
    EXPECT_EQ(s.height, 576);
    EXPECT_EQ(probe_video_size(buf.data(), buf.size(), &s.width, &s.height), 0);

    // Eleven bytes: -1 at once, even though they hold a start code.
    const Bytes eleven{0, 0, 0, 1, 0x67, 0x42, 0, 0x1F, 0xF4, 0x02, 0x80};
    Size t;
    EXPECT_EQ(probe_video_header(eleven.data(), eleven.size(), &t.width, &t.height), -1);
    EXPECT_EQ(t.width, -7);
    EXPECT_EQ(probe_video_header(buf.data(), buf.size(), nullptr, &t.height), -1);
}

// --- MPEG-4 ---

// Visual object sequence, visual object, video object and a rectangular
// layer, written by hand.
struct Vol {
    bool objectIdentifier = false;
    bool signalType = false;
    bool colour = false;
    uint32_t objectType = 1;  // video
    uint32_t typeIndication = 1;
    bool layerIdentifier = false;
    uint32_t layerVersion = 2;
    uint32_t aspect = 1;
    bool controlParameters = false;
    bool vbv = false;
    uint32_t shape = 0;
    uint32_t resolution = 25;
    bool fixedRate = false;
    uint32_t width = 352;
    uint32_t height = 288;
    bool gopAndUserData = false;  // a group of VOPs and user data in front of the video object
    bool vopFirst = false;

    Bytes Stream() const {
        BitWriter w;
        w.U(0x1B0, 32).U(0xF5, 8);
        w.U(0x1B5, 32).U(objectIdentifier, 1);
        if (objectIdentifier)
            w.U(2, 4).U(1, 3);
        w.U(objectType, 4).U(signalType, 1);
        if (signalType) {
            w.U(5, 3).U(0, 1).U(colour, 1);
            if (colour)
                w.U(1, 8).U(1, 8).U(1, 8);
        }
        w.Stuffing();
        if (vopFirst)
            w.U(0x1B6, 32).U(0, 8);
        if (gopAndUserData) {
            w.U(0x1B3, 32).U(0, 18).U(1, 1).U(0, 1).Stuffing();
            w.U(0x1B2, 32).U(0x4142, 16);  // 48 bits, as the walk skips them
        }
        w.U(0x100, 32);
        w.U(0x120, 32).U(0, 1).U(typeIndication, 8).U(layerIdentifier, 1);
        if (layerIdentifier)
            w.U(layerVersion, 4).U(1, 3);
        w.U(aspect, 4);
        if (aspect == 15)
            w.U(12, 8).U(11, 8);
        w.U(controlParameters, 1);
        if (controlParameters) {
            w.U(1, 2).U(1, 1).U(vbv, 1);
            if (vbv)  // bit rate, buffer size and occupancy halves with their markers
                w.U(0, 15).U(1, 1).U(0x7FFF, 15).U(1, 1).U(0, 15).U(1, 1).U(7, 3).U(0, 11).U(1, 1).U(0, 15).U(1, 1);
        }
        w.U(shape, 2);
        if (shape == 3 && layerIdentifier && layerVersion != 1)
            w.U(0, 4);
        w.U(1, 1).U(resolution, 16).U(1, 1).U(fixedRate, 1);
        if (fixedRate) {
            int bits = 0;
            for (uint32_t v = resolution - 1; v; v >>= 1)
                ++bits;
            w.U(1, bits ? bits : 1);
        }
        if (shape == 0)
            w.U(1, 1).U(width, 13).U(1, 1).U(height, 13).U(1, 1);
        w.U(0, 6).Stuffing();  // interlaced, obmc and the rest
        w.U(0x1B6, 32).U(0, 16);
        return w.Bytes();
    }
};

TEST(Mpeg4Probe, HandBuiltLayerHeaders) {
    Vol plain;
    Vol identified;
    identified.objectIdentifier = true;
    identified.signalType = true;
    identified.colour = true;
    identified.layerIdentifier = true;
    identified.aspect = 15;
    identified.width = 720;
    identified.height = 576;
    Vol vbv;
    vbv.controlParameters = true;
    vbv.vbv = true;
    vbv.width = 1280;
    vbv.height = 720;
    Vol controlOnly = vbv;
    controlOnly.vbv = false;
    Vol oneTick;  // resolution 1: one bit of fixed increment
    oneTick.fixedRate = true;
    oneTick.resolution = 1;
    oneTick.width = 176;
    oneTick.height = 144;
    Vol fineTicks = oneTick;
    fineTicks.resolution = 30000;  // 15 bits
    Vol gop;
    gop.gopAndUserData = true;
    Vol notVideo;
    notVideo.objectType = 2;
    Vol badIndication;
    badIndication.typeIndication = 2;
    Vol vopFirst;
    vopFirst.vopFirst = true;
    Vol grey;
    grey.shape = 3;
    struct Case {
        const char* name;
        Vol vol;
        int result;
    } cases[] = {
        {"352x288", plain, 0},
        {"identifiers, colour, extended aspect", identified, 0},
        {"vbv parameters", vbv, 0},
        {"control parameters without vbv", controlOnly, 0},
        {"fixed rate at resolution 1", oneTick, 0},
        {"fixed rate at resolution 30000", fineTicks, 0},
        {"group of VOPs and user data", gop, 0},
        {"still texture object", notVideo, -1},
        {"object type indication 2", badIndication, -1},
        {"VOP before the layer", vopFirst, -1},
        {"greyscale shape", grey, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.vol.Stream();
        Size s;
        EXPECT_EQ(mpeg4_probe_vol(bytes.data(), bytes.size(), &s.width, &s.height), c.result);
        if (c.result == 0) {
            EXPECT_EQ(s.width, int(c.vol.width));
            EXPECT_EQ(s.height, int(c.vol.height));
            // The search finds it too, and reports it as no H.264 size.
            Size t;
            EXPECT_EQ(probe_video_size(bytes.data(), bytes.size(), &t.width, &t.height), -1);
            EXPECT_EQ(t.width, s.width);
        } else {
            EXPECT_EQ(s.width, -7);
        }
    }
    // Cut anywhere before the height: -1, nothing written, no read past.
    const Bytes bytes = vbv.Stream();
    for (size_t cut = 0; cut + 8 < bytes.size(); ++cut) {
        std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        Size s;
        EXPECT_EQ(mpeg4_probe_vol(exact.empty() ? nullptr : exact.data(), exact.size(), &s.width, &s.height), -1);
        EXPECT_EQ(s.width, -7);
    }
}

// The layer headers of libavcodec's MPEG-4 encoder, as written and with
// vbv_parameters put in (its decoder reads the result at the same size).
TEST(Mpeg4Probe, EncodedLayerHeadersGiveTheDecodedSize) {
    const std::pair<int, int> sizes[] = {{352, 288}, {176, 144}, {720, 576}, {322, 242}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bytes frame = EncodeKeyFrame({"mpeg4", w, h, "yuv420p", "", ""});
        ASSERT_EQ(Mpeg4DecodedSize(frame).width, w);
        Size s;
        EXPECT_EQ(probe_video_size(frame.data(), frame.size(), &s.width, &s.height), -1);
        EXPECT_EQ(s.width, w);
        EXPECT_EQ(s.height, h);

        // Find the layer header and its vbv_parameters flag.
        size_t vol = 0;
        while (vol + 4 < frame.size() &&
               !(frame[vol] == 0 && frame[vol + 1] == 0 && frame[vol + 2] == 1 && (frame[vol + 3] & 0xF0) == 0x20))
            ++vol;
        size_t end = vol + 4;
        while (end + 3 < frame.size() && !(frame[end] == 0 && frame[end + 1] == 0 && frame[end + 2] == 1))
            ++end;
        ASSERT_LT(end + 3, frame.size());
        // Rebuild: the bits up to the flag, the flag set with 79 bits of
        // parameters, the rest of the layer without its stuffing, new stuffing.
        BitReader all(frame.data() + vol, end - vol);
        std::vector<uint32_t> bits;
        while (!all.AtEnd())
            bits.push_back(all.Bit());
        // Code, random access, type, identifier (with version and priority),
        // aspect, control parameters, chroma format and low delay.
        const size_t before = 33 + 8 + 1 + (bits[41] ? 7 : 0) + 4 + 1 + 3;
        ASSERT_EQ(bits[before - 4], 1u) << "the encoder writes vol_control_parameters";
        size_t payloadBits = bits.size();
        while (payloadBits > 0 && bits[payloadBits - 1] == 1)
            --payloadBits;
        ASSERT_GT(payloadBits, before + 1);
        --payloadBits;  // the stuffing's zero
        ASSERT_EQ(bits[before], 0u) << "vbv_parameters flag";
        BitWriter out;
        for (size_t i = 0; i < before; ++i)
            out.U(bits[i], 1);
        out.U(1, 1).U(0, 15).U(1, 1).U(0x1F40, 15).U(1, 1).U(0, 15).U(1, 1).U(7, 3).U(0, 11).U(1, 1).U(0, 15).U(1, 1);
        for (size_t i = before + 1; i < payloadBits; ++i)
            out.U(bits[i], 1);
        out.Stuffing();
        Bytes rebuilt(frame.begin(), frame.begin() + std::ptrdiff_t(vol));
        rebuilt.insert(rebuilt.end(), out.Bytes().begin(), out.Bytes().end());
        rebuilt.insert(rebuilt.end(), frame.begin() + std::ptrdiff_t(end), frame.end());
        const ReferenceSize ref = Mpeg4DecodedSize(rebuilt);
        EXPECT_EQ(ref.width, w);
        EXPECT_EQ(ref.height, h);
        Size v;
        EXPECT_EQ(mpeg4_probe_vol(rebuilt.data(), rebuilt.size(), &v.width, &v.height), 0);
        EXPECT_EQ(v.width, w);
        EXPECT_EQ(v.height, h);
    }
}

TEST(BitReader, FailsAtTheEndAndRemovesEmulationPrevention) {
    const uint8_t bytes[] = {0x00, 0x00, 0x03, 0x01, 0x80};
    BitReader plain(bytes, sizeof bytes);
    EXPECT_EQ(plain.Read(32), 0x00000301u);
    BitReader nal(bytes, sizeof bytes, true);
    EXPECT_EQ(nal.Read(32), 0x00000180u);
    EXPECT_FALSE(nal.Failed());
    EXPECT_TRUE(nal.AtEnd());
    EXPECT_EQ(nal.Read(1), 0u);
    EXPECT_TRUE(nal.Failed());
    EXPECT_EQ(nal.Read(8), 0u) << "stays failed";

    // A code of 31 leading zeros is the largest; 32 fail.
    BitWriter w31;
    w31.Zeros(31).U(1, 1).U(0x7FFFFFFF, 31);
    BitReader r31(w31.Bytes().data(), w31.Bytes().size());
    EXPECT_EQ(r31.Ue(), 0xFFFFFFFEu);
    EXPECT_FALSE(r31.Failed());
    BitWriter w32;
    w32.Zeros(32).U(1, 1).Zeros(32);
    BitReader r32(w32.Bytes().data(), w32.Bytes().size());
    EXPECT_EQ(r32.Ue(), 0u);
    EXPECT_TRUE(r32.Failed());
    BitReader empty(nullptr, 5);
    EXPECT_EQ(empty.Ue(), 0u);
    EXPECT_TRUE(empty.Failed());
    EXPECT_FALSE(empty.Skip(1));
}

}  // namespace
