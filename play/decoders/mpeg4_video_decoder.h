#pragma once

#include <memory>

#include "decoder.h"
#include "port_host.h"

// What the engine needs of its MPEG-4 decoder (codec 1) beyond Decoder.
// The engine deletes it through this interface.
class Mpeg4VideoDecoder : public Decoder {
public:
    virtual ~Mpeg4VideoDecoder() = default;
    // Loads the module on first use and makes an instance; 0 or -1. A null
    // window keeps the one given before.
    virtual int Open(int nPort, HWND hWnd) = 0;
    // The port whose settings the decoder follows; null: the defaults.
    virtual void UsePort(const PortHost* host) { (void)host; }
    // The module's own setting for modes 0 and 1; -1 without the module.
    virtual int Control(int nMode, int nValue) = 0;
};

// The MPEG-4 decoder of a new engine (an XvidDecoder).
std::unique_ptr<Mpeg4VideoDecoder> MakeMpeg4VideoDecoder();
