// SvacDecoder over the stand-in library: keys and their failures, the SVC
// modes, the extension text, resets and sizes, and the wiping of the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "debug_output.h"
#include "decode_into.h"
#include "support/media_factory.h"
#include "support/svac_stream.h"
#include "svac/svac_api.h"
#include "svac_decoder.h"

namespace {
constexpr BYTE kGuard = 0x5A;
constexpr size_t kGuardBytes = 64;

// A picture of one colour, so where each layer landed is plain to see.
SourcePicture Flat(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    SourcePicture p;
    p.width = w;
    p.height = h;
    p.data.assign(static_cast<size_t>(w) * h * 3 / 2, v);
    std::fill(p.data.begin(), p.data.begin() + static_cast<long>(p.LumaSize() + p.ChromaSize()), u);
    std::fill(p.data.begin(), p.data.begin() + static_cast<long>(p.LumaSize()), y);
    return p;
}

// The key record as the host hands it: the key text, zero-filled to 20.
std::vector<BYTE> Record(const char* key) {
    std::vector<BYTE> r(SvacDecoder::kKeyRecord, 0);
    std::memcpy(r.data(), key, strnlen(key, 16));
    return r;
}

struct Out {
    std::vector<BYTE> buf;
    int len = 0;
    DecodeStatus r = DecodeStatus::kFailed;
    BYTE at(size_t i) const { return buf[i]; }
    bool GuardIntact(size_t from) const {
        return std::all_of(buf.begin() + static_cast<long>(from), buf.end(), [](BYTE b) { return b == kGuard; });
    }
};

// Decodes into a buffer of the engine's size for w x h (room for the base
// picture behind the full one) followed by guard bytes.
Out Decode(SvacDecoder& d, const std::vector<uint8_t>& frame, int w, int h) {
    Out o;
    const size_t picture = static_cast<size_t>(w) * h * 3 / 2;
    const size_t room = picture * 5 / 4;
    o.buf.assign(room + kGuardBytes, kGuard);
    o.r = DecodeInto(d, frame.data(), static_cast<int>(frame.size()), o.buf.data(), static_cast<int>(room), &o.len);
    return o;
}

struct Layers {
    SourcePicture base = Flat(352, 288, 50, 60, 70);
    SourcePicture enh = Flat(704, 576, 200, 100, 150);
};
}  // namespace

TEST(SvacDecoder, KeysOpenTheStreamAndFailuresCountOncePerOpening) {
    Layers l;
    const auto plain = MakeSvacFrame({&l.base, &l.enh, {}, {}});
    const auto locked = MakeSvacFrame({&l.base, &l.enh, SvacKeyFromText("0123456789abcdef"), {}});
    struct Step {
        const char* key;  // null: leave the key as it is
        const std::vector<uint8_t>* frame;
        DecodeStatus want;
    } steps[] = {
        {nullptr, &plain, DecodeStatus::kOutput},                // a plain stream needs no key
        {nullptr, &locked, DecodeStatus::kKeyFirst},             // no key: the first failure
        {nullptr, &locked, DecodeStatus::kKeyAgain},             // and again
        {"0123456789abcdeX", &locked, DecodeStatus::kKeyAgain},  // a wrong key
        {"0123456789abcdef", &locked, DecodeStatus::kOutput},
        {"", &locked, DecodeStatus::kKeyAgain},  // the key taken away
    };
    SvacDecoder d;
    ASSERT_EQ(d.Open(), 0);
    d.SetPicSize(704, 576);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key ? s.key : "(kept)");
        if (s.key) {
            std::vector<BYTE> rec = Record(s.key);
            d.SetParamBlock(rec.data(), rec.size());
        }
        Out o = Decode(d, *s.frame, 704, 576);
        EXPECT_EQ(o.r, s.want);
        if (s.want == DecodeStatus::kOutput) {
            EXPECT_EQ(o.at(0), 200);
        }
    }
    d.Reset();
    EXPECT_EQ(Decode(d, locked, 704, 576).r, DecodeStatus::kKeyFirst) << "a reset counts failures afresh";
}

TEST(SvacDecoder, KeyRecordIsTakenWithinItsLength) {
    Layers l;
    const auto locked = MakeSvacFrame({&l.base, &l.enh, SvacKeyFromText("abcde"), {}});
    SvacDecoder d;
    d.Open();
    d.SetPicSize(704, 576);
    const char longer[] = "abcdefgh";  // only its first 5 bytes are the record
    d.SetParamBlock(reinterpret_cast<const BYTE*>(longer), 5);
    EXPECT_EQ(Decode(d, locked, 704, 576).r, DecodeStatus::kOutput);
    d.SetParamBlock(reinterpret_cast<const BYTE*>(longer), 6);
    EXPECT_EQ(Decode(d, locked, 704, 576).r, DecodeStatus::kKeyFirst);
}

// Mode 0 the enhancement picture, 1 with the base in its top-left quarter,
// 2 followed by the base picture; a stream of base pictures alone shows them
// doubled in every mode.
TEST(SvacDecoder, SvcModesComposeThePicture) {
    Layers l;
    const auto two = MakeSvacFrame({&l.base, &l.enh, {}, {}});
    const auto one = MakeSvacFrame({&l.base, nullptr, {}, {}});
    const size_t full = 704 * 576 * 3 / 2, behind = 608256, withBase = 760320;
    struct Case {
        int mode;
        const std::vector<uint8_t>* frame;
        BYTE topLeft, bottomRight;  // luma
        int len;
    } cases[] = {
        {0, &two, 200, 200, static_cast<int>(full)},     {1, &two, 50, 200, static_cast<int>(full)},
        {2, &two, 200, 200, static_cast<int>(withBase)}, {0, &one, 50, 50, static_cast<int>(full)},
        {1, &one, 50, 50, static_cast<int>(full)},       {2, &one, 50, 50, static_cast<int>(withBase)},
        {0, &two, 200, 200, static_cast<int>(full)},  // switched back while playing
    };
    SvacDecoder d;
    d.Open();
    d.SetPicSize(704, 576);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.frame == &one ? " one layer" : " two layers"));
        d.SetSvcMode(c.mode);
        Out o = Decode(d, *c.frame, 704, 576);
        ASSERT_EQ(o.r, DecodeStatus::kOutput);
        EXPECT_EQ(o.len, c.len);
        EXPECT_EQ(o.at(0), c.topLeft);
        EXPECT_EQ(o.at(704 * 575 + 703), c.bottomRight);
        EXPECT_EQ(o.at(704 * 576), c.frame == &one || c.mode == 1 ? 60 : 100);  // U top-left
        EXPECT_EQ(o.at(full - 1), c.frame == &one ? 70 : 150);                  // V bottom-right
        if (c.mode == 2) {
            EXPECT_EQ(o.at(behind), 50);
            EXPECT_EQ(o.at(behind + 352 * 288 - 1), 50);
            EXPECT_EQ(o.at(behind + 352 * 288), 60);
            EXPECT_EQ(o.at(withBase - 1), 70);
        }
        EXPECT_TRUE(o.GuardIntact(withBase));
    }
}

TEST(SvacDecoder, ExtensionTimeBecomesTextOnce) {
    Layers l;
    struct Case {
        SvacTime time;
        const char* text;
    } cases[] = {{{true, 2014, 3, 5, 9, 7, 2}, "time:20140305-090702"},
                 {{true, 0, 0, 0, 23, 59, 58}, "time:00000000-235958"},
                 {{false, 2014, 3, 5, 9, 7, 2}, nullptr}};
    SvacDecoder d;
    d.Open();
    d.SetPicSize(704, 576);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no time record");
        ASSERT_EQ(Decode(d, MakeSvacFrame({&l.base, &l.enh, {}, c.time}), 704, 576).r, DecodeStatus::kOutput);
        const char* text = d.GetExtText();
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(d.GetExtText(), nullptr);
    }
}

// Every switch back to codec 6 resets the decoder: the size of the last
// I-frame and the SVC mode outlive it. Without a size nothing is decoded.
TEST(SvacDecoder, ResetKeepsTheSizeAndWithoutASizeNothingIsDecoded) {
    Layers l;
    const auto frame = MakeSvacFrame({&l.base, &l.enh, {}, {}});
    SvacDecoder d;
    d.Open();
    EXPECT_EQ(Decode(d, frame, 704, 576).r, DecodeStatus::kNoOutput) << "0 x 0 after Open";
    d.SetPicSize(704, 576);
    d.SetSvcMode(1);
    d.Reset();
    EXPECT_EQ(d.Width(), 704);
    EXPECT_EQ(d.Height(), 576);
    EXPECT_EQ(d.SvcMode(), 1);
    Out o = Decode(d, frame, 704, 576);
    EXPECT_EQ(o.r, DecodeStatus::kOutput);
    EXPECT_EQ(o.at(0), 50);
    d.Open();
    EXPECT_EQ(d.SvcMode(), 0);
    EXPECT_EQ(d.Width(), 0);
}

// The work area follows the configured size up to the engine's 2000 x 2000
// (beyond the 2560 x 1408 of a fixed area), and grows only when a larger
// size is set. Nothing is written past the caller's buffer.
TEST(SvacDecoder, SizesUpToTheEnginesLargestStayInsideTheBuffers) {
    SvacDecoder d;
    d.Open();
    struct Case {
        int w, h;
        size_t work;  // after this size
    } cases[] = {{2000, 2000, 6000000}, {704, 576, 6000000}, {356, 292, 6000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        SourcePicture base = Flat(c.w / 2, c.h / 2, 40, 41, 42), enh = Flat(c.w, c.h, 90, 91, 92);
        d.SetPicSize(c.w, c.h);
        for (int mode : {0, 1, 2}) {
            d.SetSvcMode(mode);
            Out o = Decode(d, MakeSvacFrame({&base, &enh, {}, {}}), c.w, c.h);
            EXPECT_EQ(o.r, DecodeStatus::kOutput);
            EXPECT_EQ(o.at(static_cast<size_t>(c.w) * c.h - 1), 90);
            EXPECT_TRUE(o.GuardIntact(static_cast<size_t>(c.w) * c.h * 3 / 2 * 5 / 4));
        }
        EXPECT_EQ(d.WorkAreaSize(), c.work);
    }
    // A layer larger than the configured size is not output at all.
    SourcePicture big = Flat(800, 600, 1, 2, 3);
    d.SetPicSize(704, 576);
    EXPECT_EQ(Decode(d, MakeSvacFrame({&big, nullptr, {}, {}}), 704, 576).r, DecodeStatus::kNoOutput);
}

TEST(SvacDecoder, BasePictureOfAnOddSizeIsNotComposed) {
    SourcePicture base = Flat(176, 144, 50, 60, 70);
    SvacDecoder d;
    d.Open();
    d.SetPicSize(353, 288);
    Out o = Decode(d, MakeSvacFrame({&base, nullptr, {}, {}}), 353, 288);
    EXPECT_EQ(o.r, DecodeStatus::kNoOutput) << "the library's result, 0: no output";
}

TEST(SvacDecoder, AnythingButTheTestBitstreamIsRefused) {
    Layers l;
    auto frame = MakeSvacFrame({&l.base, &l.enh, {}, {}});
    SvacDecoder d;
    d.Open();
    d.SetPicSize(704, 576);
    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(frame.begin(), frame.end() - 1), std::vector<uint8_t>(100, 0x47), {0, 0, 0, 1, 0x67}};
    bad.push_back(frame);
    bad.back()[0] = 'X';
    for (const auto& b : bad)
        EXPECT_EQ(Decode(d, b, 704, 576).r, DecodeStatus::kFailed);
}

namespace {
std::vector<std::vector<BYTE>> g_released;
void Keep(const BYTE* p, size_t n) { g_released.emplace_back(p, p + n); }
void KeepStandIn(const uint8_t* p, int32_t n) { g_released.emplace_back(p, p + n); }
}  // namespace

// Every store of the key is wiped before it is replaced or released, and the
// key never reaches the debug output.
TEST(SvacDecoder, KeyStoresAreWipedAndTheKeyIsNeverWrittenOut) {
    Layers l;
    const auto locked = MakeSvacFrame({&l.base, &l.enh, SvacKeyFromText("sesame-open-1234"), {}});
    std::string debug;
    SetDebugCaptureHook([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &debug);
    g_released.clear();
    SvacDecoder::SetKeyReleaseHookForTest(Keep);
    SvacStandIn_SetKeyReleaseHook(KeepStandIn);
    {
        SvacDecoder d;
        d.Open();
        d.SetPicSize(704, 576);
        std::vector<BYTE> rec = Record("sesame-open-1234");
        d.SetParamBlock(rec.data(), rec.size());
        EXPECT_EQ(Decode(d, locked, 704, 576).r, DecodeStatus::kOutput);
        rec = Record("another-key-5678");
        d.SetParamBlock(rec.data(), rec.size());
        EXPECT_EQ(Decode(d, locked, 704, 576).r, DecodeStatus::kKeyFirst);
    }
    SvacDecoder::SetKeyReleaseHookForTest(nullptr);
    SvacStandIn_SetKeyReleaseHook(nullptr);
    SetDebugCaptureHook(nullptr, nullptr);
    EXPECT_GE(g_released.size(), 6u);  // decoder record, frame copies, stand-in copies, final wipes
    for (const auto& store : g_released)
        EXPECT_TRUE(std::all_of(store.begin(), store.end(), [](BYTE b) { return b == 0; }));
    EXPECT_EQ(debug.find("sesame"), std::string::npos);
    EXPECT_EQ(debug.find("another-key"), std::string::npos);
}
