#pragma once

#include <cstdint>

#include "wave_out.h"

// Stands in for the Windows waveform-audio input (waveIn*). A device opened
// for one PCM format fills the prepared headers queued to it, in order, once
// it has been started, marks each done with the bytes it recorded and calls
// the device's notification routine. No waveIn call may be made from inside
// that routine (such calls fail with MMSYSERR_HANDLEBUSY). Which backend
// records is chosen when the device opens, by QLPLAYER_AUDIO_IN (see
// WaveInSystem). The format, header and result types are those of wave out.

using HWAVEIN = struct QL_HWAVEIN__*;

// Notification routine of CALLBACK_FUNCTION: (device, message, the open's
// instance value, the header for WIM_DATA, 0).
using WaveInProcFn = void (*)(HWAVEIN hwi, UINT uMsg, uintptr_t dwInstance, uintptr_t dwParam1, uintptr_t dwParam2);

constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;

constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;

// With WAVE_FORMAT_QUERY only the format is checked and phwi may be null.
// fdwOpen: CALLBACK_NULL or CALLBACK_FUNCTION (dwCallback a WaveInProcFn).
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback, uintptr_t dwInstance,
                    DWORD fdwOpen);
// WAVERR_STILLPLAYING while headers are queued.
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Queues a prepared header to be filled; its dwBytesRecorded becomes 0.
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
// Recording pauses; the block being filled is handed back with what it has,
// the empty ones stay queued.
MMRESULT waveInStop(HWAVEIN hwi);
// Recording stops and every queued header is handed back as done; returns
// once their notifications have been made.
MMRESULT waveInReset(HWAVEIN hwi);
