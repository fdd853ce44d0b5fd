// The SVAC key and SVC mode replaced from a host thread while the play
// thread decodes: every frame is decoded with one whole key and one mode,
// in the decoder and through the engine (these suites run under
// ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "decode_into.h"
#include "engine/engine_fixture.h"
#include "support/svac_stream.h"
#include "svac_decoder.h"

using namespace engine_test;

namespace {
constexpr int kW = 176, kH = 144;
constexpr size_t kPicture = size_t(kW) * kH * 3 / 2;
constexpr size_t kTwoLayers = kPicture * 5 / 4;
constexpr char kRight[] = "sesame-open-1234";
constexpr char kWrong[] = "sesame-open-1235";  // one bit off: a torn record opens nothing either

struct Scene {
    SourcePicture base = MediaFactory::TestPicture(kW / 2, kH / 2, 3);
    SourcePicture enh = MediaFactory::TestPicture(kW, kH, 3);
    std::vector<uint8_t> frame = MakeSvacFrame({&base, &enh, SvacKeyFromText(kRight), {}, 0});

    // What each mode shows: 0 the enhancement picture, 1 with the base in
    // its top-left quarter, 2 followed by the base.
    std::vector<uint8_t> Mode0() const { return enh.data; }
    std::vector<uint8_t> Mode1() const {
        std::vector<uint8_t> out = enh.data;
        auto paste = [](const uint8_t* from, int w, int h, uint8_t* to) {
            for (int y = 0; y < h; ++y)
                std::memcpy(to + size_t(y) * size_t(2 * w), from + size_t(y) * size_t(w), size_t(w));
        };
        paste(base.Y(), kW / 2, kH / 2, out.data());
        paste(base.U(), kW / 4, kH / 4, out.data() + enh.LumaSize());
        paste(base.V(), kW / 4, kH / 4, out.data() + enh.LumaSize() + enh.ChromaSize());
        return out;
    }
    std::vector<uint8_t> Mode2() const {
        std::vector<uint8_t> out = enh.data;
        out.insert(out.end(), base.data.begin(), base.data.end());
        return out;
    }
    // Which mode's picture `got` is; -1 for none (a torn key or mode).
    int ModeOf(const uint8_t* got, size_t len) const {
        const std::vector<uint8_t> modes[] = {Mode0(), Mode1(), Mode2()};
        for (int m = 0; m < 3; ++m)
            if (modes[m].size() == len && std::equal(modes[m].begin(), modes[m].end(), got))
                return m;
        return -1;
    }
};

std::vector<BYTE> Record(const char* key) {
    std::vector<BYTE> r(SvacDecoder::kKeyRecord, 0);
    std::memcpy(r.data(), key, std::strlen(key));
    return r;
}

// Flips the key between right and wrong and walks the modes until told to stop.
template <typename SetKey, typename SetMode>
std::thread Host(std::atomic<bool>& stop, SetKey setKey, SetMode setMode) {
    return std::thread([&stop, setKey, setMode] {
        for (int i = 0; !stop.load(); ++i) {
            setKey(i % 2 ? kWrong : kRight);
            setMode(i % 3);
            std::this_thread::yield();
        }
        setKey(kRight);
    });
}
}  // namespace

TEST(SvacKeyConcurrency, KeyAndModeReplacedWhileTheDecoderRuns) {
    const Scene s;
    SvacDecoder d;
    ASSERT_EQ(d.Open(), 0);
    d.SetPicSize(kW, kH);
    std::atomic<bool> stop{false};
    std::thread host = Host(
        stop, [&d](const char* key) { d.SetParamBlock(Record(key).data(), SvacDecoder::kKeyRecord); },
        [&d](int mode) { d.SetSvcMode(mode); });
    int opened = 0, refused = 0, torn = 0;
    std::vector<BYTE> out(kTwoLayers);
    for (int i = 0; i < 600; ++i) {
        int len = 0;
        const DecodeStatus r = DecodeInto(d, s.frame.data(), int(s.frame.size()), out.data(), int(out.size()), &len);
        if (r == DecodeStatus::kOutput) {
            ++opened;
            torn += s.ModeOf(out.data(), size_t(len)) < 0;
        } else {
            ++refused;
            EXPECT_TRUE(r == DecodeStatus::kKeyFirst || r == DecodeStatus::kKeyAgain) << int(r);
        }
    }
    stop = true;
    host.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(opened + refused, 600);
    // The right key, set last, opens the next frame.
    d.SetSvcMode(0);
    int len = 0;
    ASSERT_EQ(DecodeInto(d, s.frame.data(), int(s.frame.size()), out.data(), int(out.size()), &len),
              DecodeStatus::kOutput);
    EXPECT_EQ(s.ModeOf(out.data(), size_t(len)), 0);
}

TEST(SvacKeyConcurrency, KeyAndModeReplacedThroughTheEngineWhileItPlays) {
    const Scene s;
    PlayEngine e;
    PlayEngineOpenParams p;
    p.nPort = 7;
    p.pFrameSink = FrameLog::Get().SinkFor(p.nPort);
    p.bNoClock = 1;
    e.Open(&p);
    FrameLog::Get().Take();
    std::atomic<bool> stop{false};
    std::thread host = Host(
        stop, [&e](const char* key) { e.SetDecodeKey(key, std::strlen(key)); }, [&e](int mode) { e.SetSvc(mode); });
    TestFrame first = IFrame(Codec::kSvac, kW, kH, s.frame);
    e.HandleFrame(first.Info());
    for (int i = 0; i < 300; ++i) {
        TestFrame f = PFrame(Codec::kSvac, s.frame);
        e.HandleFrame(f.Info());
    }
    stop = true;
    host.join();
    int pictures = 0, torn = 0;
    for (const FrameCall& c : FrameLog::Get().Take()) {
        if (c.type != kFrameTypePicture || !c.buf)
            continue;
        ++pictures;
        torn += s.ModeOf(c.bytes.data(), c.bytes.size()) < 0;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_LE(pictures, 301);
}
