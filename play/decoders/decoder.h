#pragma once

#include "codec.h"
#include "qlplayer.h"

// One frame's payload as a decoder takes it.
struct DecodeInput {
    const BYTE* pData = nullptr;
    int nLen = 0;
    // Sound frames: the codec that picks the expansion (A-law, µ-law,
    // ...). Pictures need nothing beyond their bytes.
    Codec nSoundCodec = Codec::kNone;
};

// Where a decoder writes: pBuf holds nCapacity bytes and no decoder writes
// past them. A decoder that gives output sets nBytes to its length (sound:
// the PCM bytes; a picture: the bytes of its layout, see below).
struct DecodeOutput {
    BYTE* pBuf = nullptr;
    int nCapacity = 0;
    int nBytes = 0;
    // With kNoOutput: the frame's picture is held back, and a later Decode
    // or Drain gives it in display order (a stream with B-frames).
    bool bHeld = false;
};

enum class DecodeStatus {
    kOutput,    // output is ready: nBytes of it
    kNoOutput,  // nothing for this frame (a picture held back, silence)
    kSkipped,   // the frame was passed over on purpose: nothing to report
    kKeyFirst,  // encrypted, and the key does not fit: the first failure...
    kKeyAgain,  // ...and again, after a new key was tried
    kFailed,    // not decoded: the engine resets the decoder
};

// The one interface through which the engine turns a frame's payload into a
// picture or a block of sound. Every call comes from the port's play thread.
//
// Video decoders write one planar 4:2:0 picture in the size configured by
// SetPicSize (Y, then U at W*H, then V at W*H*5/4; W*H*3/2 bytes); a picture
// of another decoded size is cropped or padded into that layout.
class Decoder {
public:
    virtual DecodeStatus Decode(const DecodeInput& in, DecodeOutput& out) = 0;
    // Closes and reopens with the stored settings; the engine ignores the result.
    virtual int Reset() = 0;
    // Called on every video I-frame, changed size or not.
    virtual void SetPicSize(int nWidth, int nHeight) = 0;
    // The pictures still held back once no frame follows (the end of a
    // file): the next one in display order (kOutput), or kNoOutput when none
    // is left.
    virtual DecodeStatus Drain(DecodeOutput& out) {
        (void)out;
        return DecodeStatus::kNoOutput;
    }
    // While the stream pauses: as Drain, but only the pictures that no frame
    // still to come can precede in display order; the others come with the
    // frames that follow.
    virtual DecodeStatus DrainSettled(DecodeOutput& out) {
        (void)out;
        return DecodeStatus::kNoOutput;
    }
    // After a drain that gave pictures: the frames that follow decode on from
    // those before (false: from the next key frame only).
    virtual bool GoesOnAfterDrain() const { return false; }
    // Forgets the pictures held back (a seek, a flush): none of them comes
    // out later.
    virtual void DropHeld() {}

protected:
    // Owners delete decoders through the interfaces below (or AudioDecoder).
    ~Decoder() = default;
};

// The H.264 decoder the engine opens with the port.
class H264VideoDecoder : public Decoder {
public:
    virtual ~H264VideoDecoder() = default;
    virtual int Open() = 0;
};
