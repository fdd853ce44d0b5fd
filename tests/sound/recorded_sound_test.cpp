// A recording's sound played through the exports, from a file and pushed as
// a stream, reaches the sound device in the format its decoder gives: G.711
// as 16-bit samples whatever the frame's bits flag says, other PCM as the
// flag says. A device opened with the flag's 8 bits for G.711 would play
// twice the recording's length, at half speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_decoder.h"
#include "module_folder.h"
#include "qlplayer.h"
#include "sound_fixture.h"
#include "support/ed_writer.h"
#include "support/sample_recording.h"
#include "support/temp_dir.h"
#include "wait_until.h"

namespace {

constexpr uint8_t kRate8000 = 2;  // sample-rate code of 8,000 Hz

struct SoundCase {
    const char* name;
    Codec codec;
    bool sixteenBitsFlag;
    int deviceBits;
};

// The tone as the codec carries it, and as a device must receive it.
struct CodedTone {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> pcm;
};

CodedTone Code(const std::vector<int16_t>& tone, const SoundCase& c) {
    CodedTone out;
    if (c.codec == Codec::kAlaw || c.codec == Codec::kUlaw) {
        // The decoder's tables: G.711 but for the signs of the mu-law zeros.
        const bool alaw = c.codec == Codec::kAlaw;
        out.payload = MediaFactory::G711Encode(tone, alaw);
        for (uint8_t code : out.payload) {
            const int16_t s = (alaw ? AudioDecoder::alaw_pcm16_table : AudioDecoder::ulaw_pcm16_table)[code];
            out.pcm.push_back(uint8_t(s));
            out.pcm.push_back(uint8_t(s >> 8));
        }
    } else if (c.codec == Codec::kPcm16 || c.sixteenBitsFlag) {
        const auto* b = reinterpret_cast<const uint8_t*>(tone.data());
        out.payload.assign(b, b + tone.size() * 2);
    } else {
        for (int16_t s : tone)  // unsigned 8-bit
            out.payload.push_back(uint8_t((s >> 8) + 128));
    }
    if (out.pcm.empty())
        out.pcm = out.payload;
    return out;
}

// The sample recording's pictures with the tone behind each, in ED frames.
std::vector<uint8_t> EdRecording(const SampleRecording& rec, const SoundCase& c, const CodedTone& tone) {
    const SampleRecordingParams& p = rec.params;
    const size_t block = tone.payload.size() / size_t(p.frames);
    EdWriter out;
    for (int i = 0; i < p.frames; ++i) {
        const uint32_t t = SampleRecording::TimeAfter(p, i / p.fps);
        const H264AccessUnit& unit = rec.video.units[size_t(i)];
        const EdVideoParams v{2, uint8_t(p.fps), uint16_t(p.width), uint16_t(p.height), t};
        if (unit.key)
            out.IFrame(v, unit.bytes, uint8_t(i));
        else
            out.PFrame(v, unit.bytes, uint8_t(i));
        out.Audio({c.codec, 1, kRate8000, c.sixteenBitsFlag, t},
                  std::span<const uint8_t>(tone.payload).subspan(block * size_t(i), block));
    }
    return out.Bytes();
}

class RecordedSoundTest : public SoundFixture {};

TEST_F(RecordedSoundTest, TheDeviceOpensForTheDecodedSamplesNotTheBitsFlag) {
    ModuleFolder modules{QL_TEST_MODULE_DIR};
    const SampleRecording rec = SampleRecording::MakeFd(SmallRecordingParams(50, true));
    const double seconds = double(rec.params.frames) / rec.params.fps;
    const SoundCase cases[] = {
        {"A-law, bits flag 0", Codec::kAlaw, false, 16}, {"mu-law, bits flag 0", Codec::kUlaw, false, 16},
        {"A-law, bits flag 1", Codec::kAlaw, true, 16},  {"PCM, bits flag 0", Codec::kPcm, false, 8},
        {"PCM, bits flag 1", Codec::kPcm, true, 16},     {"16-bit PCM, bits flag 0", Codec::kPcm16, false, 16},
    };
    TempDir dir;
    int device = 0;
    for (const SoundCase& c : cases) {
        const CodedTone tone = Code(rec.pcm, c);
        const std::vector<uint8_t> bytes = EdRecording(rec, c, tone);
        const std::string path = dir.Write("rec.ed", std::string(bytes.begin(), bytes.end()));
        for (bool stream : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stream ? ", stream" : ", file"));
            const LONG port = 3;
            ASSERT_EQ(stream ? QL_PLAY_OpenStream(port, nullptr, 0, 1 << 20) : QL_PLAY_OpenFile(port, path.c_str()), 1);
            ASSERT_EQ(QL_PLAY_PlaySound(port), 1);
            ASSERT_EQ(QL_PLAY_Play(port, nullptr), 1);
            if (stream) {
                EXPECT_EQ(QL_PLAY_InputData(port, const_cast<BYTE*>(bytes.data()), DWORD(bytes.size())), 1);
            }
            const int n = ++device;
            WavFile wav;
            EXPECT_TRUE(WaitUntil([&] { return m_capture.Read(n, &wav) && wav.data.size() >= tone.pcm.size(); }));
            EXPECT_TRUE(WavCapture::WaitUntilPlayed());
            EXPECT_EQ(QL_PLAY_Stop(port), 1);
            EXPECT_EQ(stream ? QL_PLAY_CloseStream(port) : QL_PLAY_CloseFile(port), 1);

            wav = ReadWav(n);
            EXPECT_EQ(wav.bits, c.deviceBits);
            EXPECT_EQ(wav.sampleRate, SampleRecording::kSampleRate);
            EXPECT_EQ(wav.channels, 1);
            EXPECT_EQ(wav.data, tone.pcm);
            // As long as the recording.
            EXPECT_DOUBLE_EQ(double(wav.data.size()) / (wav.sampleRate * wav.bits / 8.0), seconds);
        }
    }
}

}  // namespace
