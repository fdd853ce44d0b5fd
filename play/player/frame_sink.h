#pragma once

#include "qlplayer.h"

// A picture handed on to be shown: planar 4:2:0, `size` bytes. Null data
// with size 0 is a frame that yielded no picture.
struct PictureFrame {
    BYTE* data = nullptr;
    int size = 0;
    int width = 0;
    int height = 0;
    bool repeat = false;  // the same picture presented again
};

// A PCM block handed on to be played, at most 16,384 bytes.
struct SoundFrame {
    BYTE* data = nullptr;
    int size = 0;
    int bitsPerSample = 0;
    int sampleRate = 0;  // Hz
    int channels = 0;
};

// Where the clock and the engine hand every frame they present: the port's
// player, or a fake in tests. Called on the clock's threads and the play
// thread. The bytes are the caller's, valid during the call only; the sink
// may change them in place (the player crops and adjusts a picture where it
// lies, so that a repeat of it needs no second pass).
class FrameSink {
public:
    virtual void TakePicture(const PictureFrame& frame) = 0;
    virtual void TakeSound(const SoundFrame& frame) = 0;

protected:
    ~FrameSink() = default;
};
