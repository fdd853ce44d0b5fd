/*
 * Plays blocks through an ALSA playback handle that Open configures and the sink then owns until
 * its destructor. Play hands a block over in short blocking writes and asks the gate between them,
 * so the device sets the pace and a cut takes effect soon. Drop throws away what ALSA still holds
 * and makes the handle ready for the next Play.
 */
#include "alsa_wave_sink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {
// Frames handed to ALSA at a time: a reset or close waits at most this long.
constexpr unsigned kChunkMs = 20;
constexpr unsigned kLatencyUs = 100000;
// Failures in a row, since a successful write starts the count again: the ninth gives the block
// up.
constexpr int kMaxFailures = 8;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void QuietAlsaErrors() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsa); });
}

namespace {
// Non-blocking, so a busy device fails instead of waiting; null on failure.
snd_pcm_t* OpenPlayback(const std::string& device) {
    QuietAlsaErrors();
    snd_pcm_t* pcm = nullptr;
    return snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0 ? nullptr : pcm;
}
}  // namespace

bool AlsaWaveSink::DeviceOpens(const std::string& device) {
    snd_pcm_t* pcm = OpenPlayback(device);
    if (pcm)
        snd_pcm_close(pcm);
    return pcm != nullptr;
}

std::unique_ptr<AlsaWaveSink> AlsaWaveSink::Open(const std::string& device, const WAVEFORMATEX& format,
                                                 std::string* pWhy) {
    snd_pcm_t* pcm = OpenPlayback(device);
    if (!pcm) {
        *pWhy = "ALSA device " + device + " does not open";
        return nullptr;
    }
    const snd_pcm_format_t sample = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Only the opening is non-blocking. From here writes must wait for room in the ring, or Play
    // would not be paced.
    if (snd_pcm_nonblock(pcm, 0) < 0 || snd_pcm_set_params(pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                                                           format.nSamplesPerSec, 1, kLatencyUs) < 0) {
        *pWhy = "ALSA device " + device + " refuses the format";
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::unique_ptr<AlsaWaveSink>(new AlsaWaveSink(pcm, format));
}

AlsaWaveSink::~AlsaWaveSink() {
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
}

bool AlsaWaveSink::Play(const uint8_t* pData, size_t nLen, WavePlayGate& gate) {
    const size_t frameBytes = std::max<size_t>(m_format.nBlockAlign, 1);
    snd_pcm_uframes_t left = nLen / frameBytes;
    // At 8000 samples a second this is 160 frames; the floor of 1 keeps very low rates from asking
    // for nothing.
    const snd_pcm_uframes_t chunk = std::max<snd_pcm_uframes_t>(m_format.nSamplesPerSec * kChunkMs / 1000, 1);
    int failures = 0;
    while (left > 0 && !gate.Aborted()) {
        snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, pData, std::min(left, chunk));
        if (n < 0) {
            // An underrun or a suspend is recovered from; a device that keeps
            // failing loses the block.
            if (++failures > kMaxFailures || snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0)
                return false;
            continue;
        }
        failures = 0;
        // ALSA may take fewer frames than offered, so the position moves by what it took.
        pData += size_t(n) * frameBytes;
        left -= snd_pcm_uframes_t(n);
    }
    // A block cut off by the gate also counts as success.
    return true;
}

void AlsaWaveSink::Drop() {
    snd_pcm_drop(m_pcm);
    // A dropped stream accepts no writes until it is prepared again.
    snd_pcm_prepare(m_pcm);
}
