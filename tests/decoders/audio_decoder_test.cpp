// G.711 and PCM: the codec and length table, the output bound, and every
// code against libavcodec's own G.711 decoders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio_decoder.h"
#include "support/media_factory.h"

namespace {
// An overrun of up to 64 bytes lands here and is reported by byte index; anything further leaves
// the heap block.
constexpr int kGuard = 64;
constexpr BYTE kGuardByte = 0xA5;

// The payload and the output each live in their own heap block, so ASan sees
// any access past them; the output also carries guard bytes checked here.
struct DecodeRun {
    int result;
    std::vector<BYTE> out;  // capacity + guard bytes, as left by the decoder
};

// Runs one DecodeBytes call on a fresh decoder and returns its result with the whole output block,
// so the caller can see which bytes changed.
DecodeRun Decode(Codec codec, int len, int cap) {
    // Zero and negative lengths still get a 16-byte block, so the decoder receives a real pointer
    // and the length alone decides the outcome.
    const size_t inSize = len > 0 ? static_cast<size_t>(len) : 16;
    std::unique_ptr<BYTE[]> in(new BYTE[inSize]);
    // The values run 3, 10, 17 and so on, wrapping at 256. As 7 is odd, all 256 byte values occur
    // before the pattern repeats.
    for (size_t i = 0; i < inSize; ++i)
        in[i] = static_cast<BYTE>(i * 7 + 3);
    DecodeRun run;
    // The whole block gets the guard value, not just its tail, so bytes within the capacity that
    // should stay untouched can be checked too.
    run.out.assign(static_cast<size_t>(cap) + kGuard, kGuardByte);
    std::unique_ptr<BYTE[]> out(new BYTE[static_cast<size_t>(cap) + kGuard]);
    std::memcpy(out.get(), run.out.data(), run.out.size());
    AudioDecoder dec;
    // The decoder is told the capacity without the guard bytes, and gets the length exactly as the
    // case gives it.
    run.result = dec.DecodeBytes(in.get(), len, out.get(), cap, codec);
    std::memcpy(run.out.data(), out.get(), run.out.size());
    return run;
}
}  // namespace

TEST(AudioDecoder, CodecAndLengthTable) {
    // The rows sit on both sides of each limit. G.711 doubles the size: 8192 µ-law codes give
    // 16384 bytes and fit, while 8193 would need 16386 and are refused with 0.
    const int kCap = AudioDecoder::kOutSize;
    struct Case {
        Codec codec;
        int len;
        int cap;
        int result;
        // Differs from the result for odd PCM lengths: 7 bytes hold 3 whole samples, so 6 bytes
        // are written while 7 is returned.
        int written;  // bytes of pOut changed; -1: same as result
    } cases[] = {
        // A-law: below 4,096 bytes only.
        {Codec::kAlaw, 1, kCap, 2, -1},
        {Codec::kAlaw, 4095, kCap, 8190, -1},
        {Codec::kAlaw, 4096, kCap, 0, -1},
        // µ-law: any length the output holds.
        {Codec::kUlaw, 4096, kCap, 8192, -1},
        {Codec::kUlaw, 8192, kCap, 16384, -1},
        {Codec::kUlaw, 8193, kCap, 0, -1},
        {Codec::kUlaw, 100000, kCap, 0, -1},
        // 16-bit PCM: whole samples copied, the length reported as given.
        {Codec::kPcm16, 7, kCap, 7, 6},
        {Codec::kPcm16, 16384, kCap, 16384, -1},
        {Codec::kPcm16, 16385, kCap, 0, -1},
        // Byte copies with their bounds.
        {Codec::kWavePcm, 8191, kCap, 8191, -1},
        {Codec::kWavePcm, 8192, kCap, 0, -1},
        {Codec::kTalkPcm, 8191, kCap, 8191, -1},
        {Codec::kTalkPcm, 8192, kCap, 0, -1},
        {Codec::kPcm, 8192, kCap, 8192, -1},
        {Codec::kPcm, 8193, kCap, 0, -1},
        {Codec{40}, 100, kCap, 100, -1},
        // Never decoded.
        {Codec{9}, 100, kCap, 0, -1},
        {Codec{11}, 100, kCap, 0, -1},
        {Codec{13}, 100, kCap, 0, -1},
        {Codec{16}, 100, kCap, 0, -1},
        {Codec{21}, 100, kCap, 0, -1},
        {Codec::kStereo, 100, kCap, 0, -1},
        // Empty and negative lengths.
        {Codec::kAlaw, 0, kCap, 0, -1},
        {Codec::kUlaw, -1, kCap, 0, -1},
        {Codec::kPcm16, -2, kCap, 0, -1},
        {Codec::kPcm, -100, kCap, 0, -1},
        // The caller's capacity bounds every codec.
        {Codec::kAlaw, 100, 199, 0, -1},
        {Codec::kAlaw, 100, 200, 200, -1},
        {Codec::kUlaw, 100, 150, 0, -1},
        {Codec::kPcm16, 100, 99, 0, -1},
        {Codec::kWavePcm, 100, 99, 0, -1},
        {Codec::kPcm, 100, 0, 0, -1},
        {Codec::kPcm, 100, -5, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "codec " << CodecNumber(c.codec) << " len " << c.len << " cap " << c.cap);
        // Decode sizes its buffers from this value, so a negative capacity is passed on as 0.
        const int cap = c.cap > 0 ? c.cap : 0;
        DecodeRun run = Decode(c.codec, c.len, cap);
        EXPECT_EQ(run.result, c.result);
        const int written = c.written < 0 ? c.result : c.written;
        // The scan starts right after the expected output and runs through the guard. For a
        // refused call it starts at byte 0, so a refusal must write nothing at all.
        size_t firstUntouched = static_cast<size_t>(written);
        for (size_t i = firstUntouched; i < run.out.size(); ++i)
            if (run.out[i] != kGuardByte) {
                // Only the first stray byte is reported; the rest of an overrun would repeat the
                // same failure thousands of times.
                ADD_FAILURE() << "byte " << i << " written";
                break;
            }
    }
}

TEST(AudioDecoder, OutputMatchesPayload) {
    // Each possible code occurs once, at the index equal to its value, so output sample i belongs
    // to table entry i.
    std::vector<BYTE> in(256);
    for (int i = 0; i < 256; ++i)
        in[i] = static_cast<BYTE>(i);
    AudioDecoder dec;
    // The calls go through the base class, unlike the other tests here, which use DecodeBytes
    // directly. Reset and SetPicSize come first and must not disturb the audio output.
    Decoder& base = dec;
    EXPECT_EQ(base.Reset(), 0);
    base.SetPicSize(640, 480);
    std::vector<BYTE> out(AudioDecoder::kOutSize);
    struct Case {
        Codec codec;
        const std::array<int16_t, 256>* table;  // null: a byte copy
    } cases[] = {{Codec::kAlaw, &AudioDecoder::alaw_pcm16_table},
                 {Codec::kUlaw, &AudioDecoder::ulaw_pcm16_table},
                 {Codec::kPcm16, nullptr},
                 {Codec::kWavePcm, nullptr},
                 {Codec::kPcm, nullptr}};
    for (const auto& c : cases) {
        DecodeOutput o{out.data(), static_cast<int>(out.size())};
        const DecodeStatus st = base.Decode({in.data(), 256, c.codec}, o);
        // Any status other than kOutput counts as 0 bytes and fails the size check below.
        const int r = st == DecodeStatus::kOutput ? o.nBytes : 0;
        if (c.table) {
            // 256 codes become 256 samples of 2 bytes. This has to be an ASSERT, since the loop
            // reads all 512 bytes.
            ASSERT_EQ(r, 512) << CodecNumber(c.codec);
            for (int i = 0; i < 256; ++i) {
                int16_t s;
                // The output is a plain byte buffer, so each sample is copied out in host byte
                // order without an aliasing cast.
                std::memcpy(&s, out.data() + 2 * i, 2);
                EXPECT_EQ(s, (*c.table)[i]) << "codec " << CodecNumber(c.codec) << " code " << i;
            }
        } else {
            ASSERT_EQ(r, 256) << CodecNumber(c.codec);
            EXPECT_EQ(std::memcmp(out.data(), in.data(), 256), 0) << CodecNumber(c.codec);
        }
    }
}

TEST(AudioDecoder, TablesMatchLibavcodec) {
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    std::vector<int16_t> alaw = MediaFactory::G711Decode(codes, true);
    std::vector<int16_t> ulaw = MediaFactory::G711Decode(codes, false);
    // The sizes are asserted first because the loop indexes both vectors up to 255.
    ASSERT_EQ(alaw.size(), 256u);
    ASSERT_EQ(ulaw.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(AudioDecoder::alaw_pcm16_table[i], alaw[i]) << "A-law code " << i;
        // These two codes differ from libavcodec by design of the table and are checked on their
        // own after the loop.
        if (i == 0x7F || i == 0xFF)
            continue;
        EXPECT_EQ(AudioDecoder::ulaw_pcm16_table[i], ulaw[i]) << "µ-law code " << i;
    }
    // The two zero codes of µ-law keep their sign.
    EXPECT_EQ(ulaw[0x7F], 0);
    EXPECT_EQ(ulaw[0xFF], 0);
    EXPECT_EQ(AudioDecoder::ulaw_pcm16_table[0x7F], -2);
    EXPECT_EQ(AudioDecoder::ulaw_pcm16_table[0xFF], 2);
}

TEST(AudioDecoder, ToneSurvivesG711) {
    // The 4000 samples become 4000 codes, below the 4,096 limit for A-law, so one tone serves both
    // laws and decodes to 8000 bytes.
    const std::vector<int16_t> tone = MediaFactory::Tone(8000, 440.0, 4000, 12000);
    for (bool alaw : {true, false}) {
        std::vector<uint8_t> codes = MediaFactory::G711Encode(tone, alaw);
        ASSERT_EQ(codes.size(), tone.size());
        std::vector<BYTE> out(AudioDecoder::kOutSize);
        AudioDecoder dec;
        ASSERT_EQ(dec.DecodeBytes(codes.data(), static_cast<int>(codes.size()), out.data(),
                                  static_cast<int>(out.size()), alaw ? Codec::kAlaw : Codec::kUlaw),
                  8000);
        // Sums of squares over the same samples, so their ratio is the power ratio. The 30 dB
        // floor means the signal must carry over 1000 times the energy of the error.
        double err = 0, sig = 0;
        for (size_t i = 0; i < tone.size(); ++i) {
            int16_t s;
            std::memcpy(&s, out.data() + 2 * i, 2);
            err += std::pow(double(s) - tone[i], 2);
            sig += std::pow(double(tone[i]), 2);
        }
        // G.711 keeps about 38 dB of signal to noise on a loud tone.
        EXPECT_GT(10 * std::log10(sig / err), 30.0) << (alaw ? "A-law" : "µ-law");
    }
}
