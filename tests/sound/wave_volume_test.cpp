#include <gtest/gtest.h>

#include "sound_fixture.h"
#include "wave_out_device.h"
#include "wave_out_player.h"
#include "wave_volume.h"

namespace {

class WaveVolumeTest : public SoundFixture {};

constexpr DWORD Vol(DWORD left, DWORD right) { return right << 16 | left; }

TEST_F(WaveVolumeTest, TheLouderChannelTakesTheVolumeAndTheBalanceIsKept) {
    const struct {
        DWORD current;
        DWORD volume;
        DWORD expected;
    } cases[] = {
        {Vol(0x8000, 0x4000), 0x2000, Vol(0x2000, 0x1000)},
        {Vol(0x4000, 0x8000), 0x2000, Vol(0x1000, 0x2000)},
        {Vol(0xFFFF, 0xFFFF), 100, Vol(255, 255)},  // raised to 255
        {Vol(0xFFFF, 0xFFFF), 0x7FFF, Vol(0x7FFF, 0x7FFF)},
        {Vol(2, 1), 255, Vol(255, 128)},  // 127.5 rounds up
        {Vol(0, 0x1234), 0x5000, Vol(0, 0x5000)},
        {Vol(0x1234, 0), 0x5000, Vol(0x5000, 0)},
        {Vol(0, 0), 0x7FFF, Vol(0, 0)},  // a silent device stays silent
    };
    WaveOutSystem& sys = WaveOutSystem::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.current << " " << c.volume);
        sys.SetVolume(c.current);
        EXPECT_TRUE(SetSystemWaveVolume(c.volume));
        EXPECT_EQ(sys.Volume(), c.expected);
    }
    EXPECT_EQ(sys.LiveDevices(), 0);  // the volume's own handle is closed again
}

TEST_F(WaveVolumeTest, FailuresLeaveTheVolumeOrSetBothChannels) {
    WaveOutSystem& sys = WaveOutSystem::Instance();
    EXPECT_FALSE(SetWaveVolume(nullptr, 0x1000));
    sys.SetVolume(Vol(0x8000, 0x4000));
    for (WaveStep step : {WaveStep::Query, WaveStep::Open, WaveStep::SetVolume}) {
        sys.FailStep(step, MMSYSERR_ERROR, 1);
        EXPECT_FALSE(SetSystemWaveVolume(0x1000));
        EXPECT_EQ(sys.Volume(), Vol(0x8000, 0x4000));
    }
    // An unreadable volume: both channels get the new one.
    sys.FailStep(WaveStep::GetVolume, MMSYSERR_ERROR, 1);
    EXPECT_TRUE(SetSystemWaveVolume(0x1000));
    EXPECT_EQ(sys.Volume(), Vol(0x1000, 0x1000));
    EXPECT_EQ(sys.LiveDevices(), 0);
}

TEST_F(WaveVolumeTest, DevicesPlayAtTheVolumeAsASoftwareGain) {
    const struct {
        int channels;
        int bits;
        DWORD volume;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        // 8-bit, unsigned about 128: half volume halves the distance to 128.
        {1, 8, Vol(0x8000, 0x8000), {128, 228, 28, 255, 0}, {128, 178, 78, 191, 64}},
        // 16-bit stereo, left full, right a quarter: samples 0x4000, -0x4000.
        {2, 16, Vol(0xFFFF, 0x4000), {0x00, 0x40, 0x00, 0xC0}, {0x00, 0x40, 0x00, 0xF0}},
        // Full volume leaves the bytes alone.
        {1, 16, Vol(0xFFFF, 0xFFFF), {0x34, 0x12, 0xCC, 0xED}, {0x34, 0x12, 0xCC, 0xED}},
    };
    WaveOutSystem& sys = WaveOutSystem::Instance();
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        sys.SetVolume(c.volume);
        WaveOutPlayer player;
        ASSERT_EQ(player.Open(c.channels, 8000, c.bits, 0), 0);
        auto in = c.in;
        ASSERT_EQ(player.Write(in.data(), int(in.size())), 0);
        ASSERT_TRUE(WavCapture::WaitUntilPlayed());
        player.Close();
        EXPECT_EQ(in, c.in);  // the caller's block is not changed
        EXPECT_EQ(ReadWav(++file).data, c.out);
    }
}

}  // namespace
