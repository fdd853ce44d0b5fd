/*
 * Implements the waveOut calls as checks in front of WaveOutDevice, together with the header flag
 * rules the wave devices share. waveOutOpen builds a sink, wraps it in a device, starts its thread
 * and only then registers it; the later calls look the handle up in WaveOutSystem each time. A
 * header is prepared, queued, marked done and unprepared, and that state lives in dwFlags. The
 * device's thread and the player both use the flags, so they go through the two atomic helpers.
 */
#include "wave_out.h"

#include <atomic>
#include <new>

#include "wave_out_device.h"
#include "wave_out_system.h"

namespace {
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 192000;

bool HeaderOk(const WAVEHDR* pwh, UINT cbwh) { return pwh && cbwh == sizeof(WAVEHDR); }

WaveOutSystem& System() { return WaveOutSystem::Instance(); }

// The shared path of the header calls. A bad handle or header is refused before TakeFailure, so an
// invalid call does not use up a scheduled failure. The local shared pointer keeps the device
// alive until the member call returns.
MMRESULT HeaderCall(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh, WaveStep step, MMRESULT (WaveOutDevice::*call)(WAVEHDR*)) {
    auto device = System().Find(hwo);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!HeaderOk(pwh, cbwh))
        return MMSYSERR_INVALPARAM;
    if (MMRESULT r = System().TakeFailure(step))
        return r;
    return (device.get()->*call)(pwh);
}
}  // namespace

bool WaveFormatSupported(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (f->nChannels < 1 || f->nChannels > 2)
        return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16)
        return false;
    if (f->nSamplesPerSec < kMinRate || f->nSamplesPerSec > kMaxRate)
        return false;
    // The sizes must agree: 16-bit stereo needs an nBlockAlign of 2 * 16 / 8 = 4, and at 44100 Hz
    // an nAvgBytesPerSec of 176400.
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
           f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

MMRESULT MarkWaveHeaderPrepared(WAVEHDR* pwh) {
    const DWORD flags = WaveHeaderFlags(pwh);
    if (flags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    SetWaveHeaderFlags(pwh, flags | WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT QueueWaveHeader(WAVEHDR* pwh, std::deque<WAVEHDR*>& queue) {
    const DWORD flags = WaveHeaderFlags(pwh);
    if (!(flags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    // Pushed before any flag changes, so a header that finds no memory keeps its old state and can
    // be written again.
    try {
        queue.push_back(pwh);
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    // WHDR_DONE is cleared and WHDR_PREPARED kept, so a played header can be queued again without
    // a new prepare: flags 0x03 become 0x12.
    SetWaveHeaderFlags(pwh, (flags & ~WHDR_DONE) | WHDR_INQUEUE);
    return MMSYSERR_NOERROR;
}

MMRESULT MarkWaveHeaderUnprepared(WAVEHDR* pwh) {
    const DWORD flags = WaveHeaderFlags(pwh);
    if (flags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    SetWaveHeaderFlags(pwh, flags & ~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

// The acquire pairs with the release in SetWaveHeaderFlags: whoever sees WHDR_DONE here also sees
// what the device's thread wrote before setting it. The const_cast only satisfies atomic_ref;
// nothing is stored.
DWORD WaveHeaderFlags(const WAVEHDR* pwh) {
    return std::atomic_ref<DWORD>(const_cast<DWORD&>(pwh->dwFlags)).load(std::memory_order_acquire);
}

// Load and store are separate steps, so a change based on the old flags needs the device's lock
// around both.
void SetWaveHeaderFlags(WAVEHDR* pwh, DWORD dwFlags) {
    std::atomic_ref<DWORD>(pwh->dwFlags).store(dwFlags, std::memory_order_release);
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback, uintptr_t,
                     DWORD fdwOpen) {
    if (uDeviceID != WAVE_MAPPER && uDeviceID != 0)
        return MMSYSERR_BADDEVICEID;
    const DWORD callbackType = fdwOpen & 0x00070000;
    if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_EVENT)
        return MMSYSERR_INVALFLAG;
    if (MMRESULT r = System().TakeFailure(WaveStep::Query))
        return r;
    if (!WaveFormatSupported(pwfx))
        return WAVERR_BADFORMAT;
    if (fdwOpen & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (!phwo)
        return MMSYSERR_INVALPARAM;
    *phwo = nullptr;
    // From here on a failed open leaves *phwo null; the refusals above leave it untouched.
    if (MMRESULT r = System().TakeFailure(WaveStep::Open))
        return r;
    MMRESULT error = MMSYSERR_NOERROR;
    std::unique_ptr<WaveSink> sink = System().MakeSink(*pwfx, &error);
    if (!sink)
        return error;
    SyncEvent* event = callbackType == CALLBACK_EVENT ? reinterpret_cast<SyncEvent*>(dwCallback) : nullptr;
    std::shared_ptr<WaveOutDevice> device;
    try {
        device = std::make_shared<WaveOutDevice>(*pwfx, event, std::move(sink));
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    if (!device->Start())
        return MMSYSERR_NOMEM;
    HWAVEOUT h = System().Add(device);
    // The thread already runs and must be ended here. No handle was given out, so the queue is
    // empty and Close cannot refuse.
    if (!h) {
        device->Close();
        return MMSYSERR_NOMEM;
    }
    *phwo = h;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    auto device = System().Find(hwo);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = System().TakeFailure(WaveStep::Close))
        return r;
    if (MMRESULT r = device->Close())
        return r;
    // Removed only after Close agreed: with blocks queued the device keeps its handle, so the
    // player can reset it and close again.
    System().Remove(hwo);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return HeaderCall(hwo, pwh, cbwh, WaveStep::Prepare, &WaveOutDevice::Prepare);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return HeaderCall(hwo, pwh, cbwh, WaveStep::Unprepare, &WaveOutDevice::Unprepare);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return HeaderCall(hwo, pwh, cbwh, WaveStep::Write, &WaveOutDevice::Write);
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    auto device = System().Find(hwo);
    return device ? device->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume) {
    if (!System().Find(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!pdwVolume)
        return MMSYSERR_INVALPARAM;
    if (MMRESULT r = System().TakeFailure(WaveStep::GetVolume))
        return r;
    *pdwVolume = System().Volume();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    if (!System().Find(hwo))
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = System().TakeFailure(WaveStep::SetVolume))
        return r;
    System().SetVolume(dwVolume);
    return MMSYSERR_NOERROR;
}
