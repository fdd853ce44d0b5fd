/*
 * Records blocks from an ALSA capture handle that Open configures and the source owns until its
 * destructor. Record gathers a block from short blocking reads, asking the gate before each, and
 * returns the bytes it got even when it was cut off or the device failed. Begin and Drop both
 * discard what the device captured earlier.
 */
#include "alsa_wave_source.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include "alsa_wave_sink.h"
#include "debug_output.h"

namespace {
// Frames asked of ALSA at a time: a reset or close waits at most this long.
constexpr unsigned kChunkMs = 20;
constexpr unsigned kLatencyUs = 100000;
constexpr int kMaxFailures = 8;
}  // namespace

std::unique_ptr<AlsaWaveSource> AlsaWaveSource::Open(const std::string& device, const WAVEFORMATEX& format) {
    QuietAlsaErrors();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
        OutputDebugText(("wave in: ALSA capture device " + device + " does not open\n").c_str());
        return nullptr;
    }
    const snd_pcm_format_t sample = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Blocking again after the open, so that a read waits for its frames instead of failing when
    // none are there yet.
    if (snd_pcm_nonblock(pcm, 0) < 0 || snd_pcm_set_params(pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                                                           format.nSamplesPerSec, 1, kLatencyUs) < 0) {
        OutputDebugText(("wave in: ALSA capture device " + device + " refuses the format\n").c_str());
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::unique_ptr<AlsaWaveSource>(new AlsaWaveSource(pcm, format));
}

AlsaWaveSource::~AlsaWaveSource() {
    snd_pcm_drop(m_pcm);
    snd_pcm_close(m_pcm);
}

// Recording starts with fresh sound, not with what was captured before.
void AlsaWaveSource::Begin() { Drop(); }

size_t AlsaWaveSource::Record(uint8_t* p, size_t nLen, WavePlayGate& gate) {
    const size_t frameBytes = std::max<size_t>(m_format.nBlockAlign, 1);
    // ALSA counts in frames, the caller in bytes: left is in frames, done in bytes. A trailing
    // part of a frame in nLen is not filled.
    snd_pcm_uframes_t left = nLen / frameBytes;
    const snd_pcm_uframes_t chunk = std::max<snd_pcm_uframes_t>(m_format.nSamplesPerSec * kChunkMs / 1000, 1);
    size_t done = 0;
    int failures = 0;
    while (left > 0 && !gate.Aborted()) {
        snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, p + done, std::min(left, chunk));
        if (n < 0) {
            // An overrun or a suspend is recovered from; a device that keeps
            // failing ends the block with what it has.
            if (++failures > kMaxFailures || snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0)
                break;
            continue;
        }
        failures = 0;
        done += size_t(n) * frameBytes;
        left -= snd_pcm_uframes_t(n);
    }
    return done;
}

void AlsaWaveSource::Drop() {
    snd_pcm_drop(m_pcm);
    // Dropping stops the stream; it must be prepared before it can be read again.
    snd_pcm_prepare(m_pcm);
}
