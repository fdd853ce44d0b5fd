// The recorder over a wave-in layer that fails on request, and the layer's
// own rules.
#include <atomic>

#include "audio_recorder.h"
#include "talk_fixture.h"
#include "wave_in.h"

TEST_F(TalkFixture, FailedStartsLeaveTheDeviceClosedAndTheNextStartUsesItsOwnLength) {
    UseBackend("silence");
    struct Case {
        WaveInStep step;
        const char* name;
    } cases[] = {
        {WaveInStep::Query, "query"},
        {WaveInStep::Open, "open"},
        {WaveInStep::Reset, "reset"},
        {WaveInStep::Start, "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecorder recorder;
        TalkLog log;
        WaveInSystem::Instance().FailStep(c.step, MMSYSERR_ERROR);
        EXPECT_EQ(recorder.Start(&TalkLog::OnBlock, 16, 8000, 320, 0, &log), 0);
        EXPECT_FALSE(recorder.IsOpen());
        EXPECT_EQ(WaveInSystem::Instance().LiveDevices(), 0);
        // The headers kept from the failed start take the new length.
        ASSERT_EQ(recorder.Start(&TalkLog::OnBlock, 16, 8000, 960, 0, &log), 1);
        ASSERT_TRUE(WaitUntil([&] { return log.Count() >= 2; }));
        recorder.Close();
        for (auto& b : log.Take())
            EXPECT_EQ(b.bytes.size(), 960u);
    }
}

TEST_F(TalkFixture, DeviceThatRefusesToCloseStaysOpenUntilACloseSucceeds) {
    UseBackend("silence");
    AudioRecorder recorder;
    TalkLog log;
    ASSERT_EQ(recorder.Start(&TalkLog::OnBlock, 16, 8000, 320, 0, &log), 1);
    WaveInSystem::Instance().FailStep(WaveInStep::Close, MMSYSERR_ERROR);
    recorder.Close();
    EXPECT_TRUE(recorder.IsOpen());
    EXPECT_FALSE(recorder.IsStarted());
    EXPECT_EQ(recorder.Start(&TalkLog::OnBlock, 16, 8000, 320, 0, &log), 0);
    recorder.Close();
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_EQ(WaveInSystem::Instance().LiveDevices(), 0);
    EXPECT_EQ(recorder.Start(&TalkLog::OnBlock, 16, 8000, 320, 0, &log), 1);
}

namespace {
struct Notes {
    std::atomic<int> data{0}, open{0}, close{0};
    std::atomic<MMRESULT> inside{MMSYSERR_NOERROR};
    static void Proc(HWAVEIN hwi, UINT msg, uintptr_t instance, uintptr_t p1, uintptr_t) {
        auto* n = reinterpret_cast<Notes*>(instance);
        if (msg == WIM_OPEN)
            ++n->open;
        if (msg == WIM_CLOSE)
            ++n->close;
        if (msg != WIM_DATA)
            return;
        ++n->data;
        // No wave-in call from inside the routine.
        n->inside = waveInAddBuffer(hwi, reinterpret_cast<WAVEHDR*>(p1), sizeof(WAVEHDR));
    }
};
}  // namespace

TEST_F(TalkFixture, WaveInResetHandsBackEveryQueuedHeaderBeforeItReturns) {
    UseBackend("silence");
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    Notes notes;
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(&Notes::Proc),
                         reinterpret_cast<uintptr_t>(&notes), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    char buf[3][320];
    WAVEHDR hdr[3] = {};
    for (int i = 0; i < 3; ++i) {
        hdr[i].lpData = buf[i];
        hdr[i].dwBufferLength = sizeof buf[i];
        EXPECT_EQ(waveInAddBuffer(h, &hdr[i], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
        ASSERT_EQ(waveInPrepareHeader(h, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(h, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Not started: nothing is filled, and queued headers keep the device open.
    EXPECT_EQ(waveInUnprepareHeader(h, &hdr[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInClose(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(notes.data.load(), 0);
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(notes.data.load(), 3);
    EXPECT_EQ(notes.inside.load(), MMSYSERR_HANDLEBUSY);
    for (auto& x : hdr) {
        EXPECT_EQ(WaveHeaderFlags(&x) & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(x.dwBytesRecorded, 0u);
        EXPECT_EQ(waveInUnprepareHeader(h, &x, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(notes.open.load(), 1);
    EXPECT_EQ(notes.close.load(), 1);
    EXPECT_EQ(waveInClose(h), MMSYSERR_INVALHANDLE);
}

TEST_F(TalkFixture, WavMicrophoneMustMatchTheDeviceFormat) {
    UseBackend("wav:" + Microphone(1600, 16000));
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    HWAVEIN h = nullptr;
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    UseBackend("wav:" + m_dir.File("missing.wav"));
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    UseBackend("microphone");
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(WaveInSystem::Instance().LiveDevices(), 0);
}
