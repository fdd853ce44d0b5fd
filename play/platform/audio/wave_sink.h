#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "wave_format.h"

// What a wave-out device asks of the sink while it plays one block: whether
// the block has been cut off (by a reset or the close), and a sleep that such
// a cut ends early.
class WavePlayGate {
public:
    virtual ~WavePlayGate() = default;
    virtual bool Aborted() = 0;
    // False at once (or as soon as) the block is cut off.
    virtual bool SleepUntil(std::chrono::steady_clock::time_point deadline) = 0;
};

// Where a wave-out device's sound goes. The device calls Play with one block
// after the other on its own thread, and Drop and Finish only while no block
// is being played.
class WaveSink {
public:
    virtual ~WaveSink() = default;
    // Plays the block, returning once it has been handed on as a device would
    // (a sound card's ring takes it in real time; a file at once). False when
    // the backend failed; the block then counts as played.
    virtual bool Play(const uint8_t* pData, size_t nLen, WavePlayGate& gate) = 0;
    // Forgets what the backend holds and has not played yet.
    virtual void Drop() {}
};

// One line of QLPLAYER_AUDIO (or QLPLAYER_AUDIO_IN): the quiet backend's
// name ("null" out, "silence" in), "wav:PATH", "alsa" or "alsa:DEVICE";
// empty means ALSA's default device when it opens, else the quiet one.
struct WaveBackendChoice {
    enum class Kind { Auto, Null, Wav, Alsa, Unknown };
    Kind kind = Kind::Auto;
    std::string argument;  // the path or the ALSA device

    static WaveBackendChoice Parse(const char* text, const char* quietName = "null");
};
