#pragma once

#include <cstdint>
#include <deque>

#include "qlplayer.h"
#include "wave_format.h"

// The waveform-audio output the library plays its sound through: a device
// opened for one PCM format takes prepared headers in order, plays them one
// after the other and marks each done when it has been played, signalling
// the device's event (also on open and close). Which backend plays a device
// is chosen when it opens, by QLPLAYER_AUDIO (see WaveOutSystem).

using HWAVEOUT = struct QL_HWAVEOUT__*;
using MMRESULT = UINT;

// dwFlags is written by the device's thread while the header is queued;
// read it with WaveHeaderFlags.
struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    uintptr_t dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved;
};

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// waveOutOpen flags. With CALLBACK_EVENT, dwCallback is a SyncEvent*.
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD WAVE_FORMAT_QUERY = 0x00000001;
constexpr DWORD CALLBACK_EVENT = 0x00050000;

constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// With WAVE_FORMAT_QUERY only the format is checked and phwo may be null.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                     uintptr_t dwInstance, DWORD fdwOpen);
// WAVERR_STILLPLAYING while headers are queued.
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// Stops playing and hands every queued header back as done.
MMRESULT waveOutReset(HWAVEOUT hwo);
// The volume of the wave mapper, which every device plays with: the low word
// is the left channel, the high word the right one, 0 to 0xFFFF each.
MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);

// PCM, one or two channels of 8 or 16 bits, 1 to 192 kHz, consistent sizes:
// what the devices play and record.
bool WaveFormatSupported(const WAVEFORMATEX* f);

// The header bookkeeping of every wave device, called under the device's
// lock: WAVERR_STILLPLAYING while the header is queued.
MMRESULT MarkWaveHeaderPrepared(WAVEHDR* pwh);
MMRESULT MarkWaveHeaderUnprepared(WAVEHDR* pwh);
// Queues a prepared header that is not queued yet: WAVERR_UNPREPARED,
// WAVERR_STILLPLAYING or MMSYSERR_NOMEM otherwise.
MMRESULT QueueWaveHeader(WAVEHDR* pwh, std::deque<WAVEHDR*>& queue);

// A header's flags as the device last left them.
DWORD WaveHeaderFlags(const WAVEHDR* pwh);
void SetWaveHeaderFlags(WAVEHDR* pwh, DWORD dwFlags);
