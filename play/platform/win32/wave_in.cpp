/*
 * Checks the arguments of the waveIn calls and passes them to the WaveInDevice behind the handle.
 * Most calls go through DeviceFor, whose shared pointer keeps the device alive until the call
 * returns, even if another thread closes it meanwhile. Opening makes a source, gives it to a
 * device, registers that and starts its thread; closing ends the thread before the handle is
 * removed.
 */
#include "wave_in.h"

#include "wave_in_device.h"
#include "wave_in_system.h"
#include "wave_source.h"

namespace {
WaveInSystem& System() { return WaveInSystem::Instance(); }

// The device of a call, or null with *pError set: an unknown handle, a
// call from inside its notification routine, or a failure a test set up.
std::shared_ptr<WaveInDevice> DeviceFor(HWAVEIN hwi, WaveInStep step, MMRESULT* pError) {
    auto device = System().Find(hwi);
    *pError = MMSYSERR_INVALHANDLE;
    if (!device)
        return nullptr;
    *pError = MMSYSERR_HANDLEBUSY;
    // Reset waits for the device's thread and Close joins it, so from that thread either would
    // wait for itself.
    if (device->OnOwnThread())
        return nullptr;
    *pError = System().TakeFailure(step);
    return *pError ? nullptr : device;
}

// An unknown handle is reported ahead of a bad header. The header is checked before DeviceFor, so
// a call with bad arguments does not use up a failure set up for the step.
MMRESULT HeaderCall(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh, WaveInStep step, MMRESULT (WaveInDevice::*call)(WAVEHDR*)) {
    if (!System().Find(hwi))
        return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    MMRESULT r;
    auto device = DeviceFor(hwi, step, &r);
    return device ? (device.get()->*call)(pwh) : r;
}

MMRESULT DeviceCall(HWAVEIN hwi, WaveInStep step, MMRESULT (WaveInDevice::*call)()) {
    MMRESULT r;
    auto device = DeviceFor(hwi, step, &r);
    return device ? (device.get()->*call)() : r;
}
}  // namespace

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback, uintptr_t dwInstance,
                    DWORD fdwOpen) {
    if (uDeviceID != WAVE_MAPPER && uDeviceID != 0)
        return MMSYSERR_BADDEVICEID;
    const DWORD callbackType = fdwOpen & 0x00070000;
    if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    // Comes before the query-only return, so a Query failure hits real opens as well as format
    // checks.
    if (MMRESULT r = System().TakeFailure(WaveInStep::Query))
        return r;
    if (!WaveFormatSupported(pwfx))
        return WAVERR_BADFORMAT;
    if (fdwOpen & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (!phwi)
        return MMSYSERR_INVALPARAM;
    *phwi = nullptr;
    if (MMRESULT r = System().TakeFailure(WaveInStep::Open))
        return r;
    MMRESULT error = MMSYSERR_NOERROR;
    std::unique_ptr<WaveSource> source = System().MakeSource(*pwfx, &error);
    if (!source)
        return error;
    const WaveInProcFn proc = callbackType == CALLBACK_FUNCTION ? reinterpret_cast<WaveInProcFn>(dwCallback) : nullptr;
    std::shared_ptr<WaveInDevice> device;
    try {
        device = std::make_shared<WaveInDevice>(*pwfx, proc, dwInstance, std::move(source));
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    // Must precede Start, after which the device's thread may read the value.
    device->OverReportForTest(System().OverReport());
    // Start needs the handle, because its thread may announce WIM_OPEN at once. That can happen
    // before *phwi is set, so the routine has to use the handle passed to it.
    HWAVEIN h = System().Add(device);
    if (!h)
        return MMSYSERR_NOMEM;
    if (!device->Start(h)) {
        System().Remove(h);
        return MMSYSERR_NOMEM;
    }
    *phwi = h;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
    MMRESULT r;
    auto device = DeviceFor(hwi, WaveInStep::Close, &r);
    if (!device)
        return r;
    // A refused close leaves the device registered, so the caller can reset it and close again.
    if ((r = device->Close()) != MMSYSERR_NOERROR)
        return r;
    System().Remove(hwi);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return HeaderCall(hwi, pwh, cbwh, WaveInStep::Prepare, &WaveInDevice::Prepare);
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return HeaderCall(hwi, pwh, cbwh, WaveInStep::Unprepare, &WaveInDevice::Unprepare);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return HeaderCall(hwi, pwh, cbwh, WaveInStep::AddBuffer, &WaveInDevice::AddBuffer);
}

MMRESULT waveInStart(HWAVEIN hwi) { return DeviceCall(hwi, WaveInStep::Start, &WaveInDevice::StartRecording); }

MMRESULT waveInStop(HWAVEIN hwi) { return DeviceCall(hwi, WaveInStep::Stop, &WaveInDevice::StopRecording); }

MMRESULT waveInReset(HWAVEIN hwi) { return DeviceCall(hwi, WaveInStep::Reset, &WaveInDevice::Reset); }
