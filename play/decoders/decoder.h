#pragma once

#include "qlplayer.h"

// The one interface through which the engine turns a frame's payload into a
// picture or a block of sound. Every call comes from the port's play thread.
//
// Decode results: > 0 output is ready (video: a picture in pOut; audio: the
// number of PCM bytes written), 0 no output for this frame, -12 / -11 the
// stream is encrypted and the key does not fit (first failure / again),
// any other negative value: not decoded, the engine resets the decoder.
//
// nOutSize is the capacity of pOut in bytes: no decoder writes past it.
// Video decoders write one planar 4:2:0 picture in the size configured by
// SetPicSize (Y, then U at W*H, then V at W*H*5/4); a picture of another
// decoded size is cropped or padded into that layout.
class Decoder {
public:
    virtual int Decode(const BYTE* pData, int nLen, BYTE* pOut, int nOutSize, int nHint, int nFlag,
                       int* pOutLen) = 0;
    // Closes and reopens with the stored settings; the engine ignores the result.
    virtual int Reset() = 0;
    // Called on every video I-frame, changed size or not; returns 0.
    virtual int SetPicSize(int nWidth, int nHeight) = 0;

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
