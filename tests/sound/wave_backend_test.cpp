/*
 * Checks how an audio setting is parsed into a backend and how players and sinks behave on the
 * WAV, ALSA and null backends, above all when one cannot open. Tests that pick a backend set
 * QLPLAYER_AUDIO before they open a player or make a sink. WaveOutSystem's single instance and the
 * debug hook outlive a test's players, so state left there carries over from one round to the
 * next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alsa_wave_sink.h"
#include "debug_output.h"
#include "null_wave_sink.h"
#include "sound_fixture.h"
#include "support/alsa_config.h"
#include "wave_out_player.h"
#include "wave_sink.h"

namespace {

class WaveBackendTest : public SoundFixture {};

TEST_F(WaveBackendTest, TheAudioSettingNamesTheBackend) {
    using K = WaveBackendChoice::Kind;
    // Unset and empty both give Auto, and a bare "alsa" gets the device "default". Only the first
    // colon splits, so "alsa:hw:1,0" keeps "hw:1,0" whole. "wav:" without a path is Unknown, and
    // Unknown carries the full text as its argument.
    const struct {
        const char* text;
        K kind;
        const char* argument;
    } cases[] = {
        {nullptr, K::Auto, ""},       {"", K::Auto, ""},
        {"null", K::Null, ""},        {"wav:/tmp/a b.wav", K::Wav, "/tmp/a b.wav"},
        {"alsa", K::Alsa, "default"}, {"alsa:hw:1,0", K::Alsa, "hw:1,0"},
        {"wav:", K::Unknown, "wav:"}, {"pulse", K::Unknown, "pulse"},
    };
    for (const auto& c : cases) {
        WaveBackendChoice choice = WaveBackendChoice::Parse(c.text);
        EXPECT_EQ(choice.kind, c.kind) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(choice.argument, c.argument);
    }
}

TEST_F(WaveBackendTest, EachDeviceThatPlaysWritesAFileOfItsOwn) {
    const auto a = Pattern(300, 1), b = Pattern(200, 2);
    for (int round = 0; round < 3; ++round) {
        WaveOutPlayer player;
        // The rate marks the device: 8000, 16000 and 24000 Hz for rounds 0, 1 and 2.
        ASSERT_EQ(player.Open(1, 8000 * (round + 1), 16, 0), 0);
        // The second device plays nothing and leaves no file.
        if (round != 1) {
            auto block = round == 0 ? a : b;
            ASSERT_EQ(player.Write(block.data(), int(block.size())), 0);
        }
        ASSERT_TRUE(WavCapture::WaitUntilPlayed());
        player.Close();
    }
    WavFile first = ReadWav(1), second = ReadWav(2);
    EXPECT_EQ(first.data, a);
    EXPECT_EQ(first.sampleRate, 8000);
    // A RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36: 336 for these
    // 300 bytes.
    EXPECT_EQ(first.riffSize, 36 + a.size());
    EXPECT_EQ(second.data, b);
    // 24000 Hz is the third device's rate, so files are numbered by devices that played, not by
    // devices opened.
    EXPECT_EQ(second.sampleRate, 24000);
    WavFile none;
    EXPECT_FALSE(WavFile::Read(WavPath(3), &none));
}

TEST_F(WaveBackendTest, ABackendThatDoesNotOpenFallsBackToNullWithOneDebugLine) {
    std::vector<std::string> lines;
    SetDebugCaptureHook(
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }, &lines);
    const struct {
        const char* setting;
        const char* said;
    } cases[] = {
        {"pulse", "unknown QLPLAYER_AUDIO backend \"pulse\"; the sound goes to null"},
        {"alsa:no_such_device_here", "ALSA device no_such_device_here does not open; the sound goes to null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Cleared for each setting, so the count below covers one open and its three writes.
        lines.clear();
        setenv("QLPLAYER_AUDIO", c.setting, 1);
        WaveOutPlayer player;
        ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
        // Played, and paced as null paces: the blocks come back done.
        auto block = Pattern(80, 1);  // 10 ms
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(player.Write(block.data(), int(block.size())), 0);
        EXPECT_TRUE(WavCapture::WaitUntilPlayed());
        EXPECT_EQ(player.Close(), 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        EXPECT_EQ(WaveOutSystem::Instance().LiveDevices(), 0);
    }
    SetDebugCaptureHook(nullptr, nullptr);
}

// Whether ALSA's device opens is asked once (ALSA asks the dynamic loader at
// every open, which a play thread must not do while the library unloads): a
// device that did not open then is not asked again by the opens after it,
// even once it would open, until the library forgets.
TEST_F(WaveBackendTest, AnAlsaDeviceThatDidNotOpenIsNotAskedAgain) {
    std::vector<std::string> lines;
    SetDebugCaptureHook(
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }, &lines);
    const WAVEFORMATEX format = PcmFormat(1, 8000, 16);
    const auto makeSink = [&] {
        // Starts as an error, so the check below passes only if MakeSink itself reports success.
        MMRESULT error = MMSYSERR_ERROR;
        std::unique_ptr<WaveSink> sink = WaveOutSystem::Instance().MakeSink(format, &error);
        EXPECT_EQ(error, MMSYSERR_NOERROR);
        return sink;
    };
    // Both settings lead to the ALSA device "default", the empty one by way of Auto.
    for (const char* setting : {"", "alsa"}) {
        SCOPED_TRACE(setting);
        setenv("QLPLAYER_AUDIO", setting, 1);
        // Forgets the answer the previous round ended with, a device that opened; otherwise the
        // no-card answer would not be asked for.
        WaveOutSystem::Instance().Reset();
        {
            // The inner scope ends this configuration before the next one begins, so the question
            // is settled while there is no card.
            AlsaConfig alsa(AlsaConfig::kNoCard);
            WaveOutSystem::Instance().SettleAlsaDevice();
        }
        AlsaConfig alsa(AlsaConfig::kNullDevice);
        lines.clear();
        // The device would open by now, so a null sink here can only come from the remembered
        // answer.
        EXPECT_NE(dynamic_cast<NullWaveSink*>(makeSink().get()), nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ALSA device default does not open; the sound goes to null"), std::string::npos)
            << lines[0];
        // The same configuration gives an ALSA sink once the answer is forgotten.
        WaveOutSystem::Instance().Reset();
        EXPECT_NE(dynamic_cast<AlsaWaveSink*>(makeSink().get()), nullptr);
    }
    SetDebugCaptureHook(nullptr, nullptr);
}

TEST_F(WaveBackendTest, AWavFileThatCannotBeMadeLosesTheSoundNotTheDevice) {
    setenv("QLPLAYER_AUDIO", "wav:/nonexistent-folder/x.wav", 1);
    WaveOutPlayer player;
    // A file is made with the first bytes: its failure loses sound, not the
    // device.
    ASSERT_EQ(player.Open(1, 8000, 8, 0), 0);
    auto block = Pattern(100, 1);
    // The write is still accepted and the block still comes back as played, so a caller sees no
    // difference.
    EXPECT_EQ(player.Write(block.data(), int(block.size())), 0);
    ASSERT_TRUE(WavCapture::WaitUntilPlayed());
    EXPECT_EQ(player.Close(), 0);
    EXPECT_EQ(WaveOutSystem::Instance().LiveDevices(), 0);
}

TEST_F(WaveBackendTest, TheNullBackendPlaysEveryBlock) {
    setenv("QLPLAYER_AUDIO", "null", 1);
    WaveOutPlayer player;
    ASSERT_EQ(player.Open(2, 48000, 16, 0), 0);
    // Stereo 16-bit at 48000 Hz is 192000 bytes a second, so the twelve blocks make 120 ms.
    auto block = Pattern(1920, 3);  // 10 ms
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(player.Write(block.data(), int(block.size())), 0);
    EXPECT_TRUE(WavCapture::WaitUntilPlayed());
    EXPECT_EQ(player.Close(), 0);
}

}  // namespace
