#pragma once

#include <cstring>
#include <memory>

#include "callback_set.h"
#include "port_host.h"

// A port as the objects it owns see it, for tests that make one of those
// objects alone: its own callback set, fluency, draw-hook wish and key.
class FakePortHost : public PortHost {
public:
    explicit FakePortHost(int nPort = 0) : callbacks(std::make_shared<CallBackSet>(nPort)) {}

    std::shared_ptr<PortCallbacks> Callbacks() const override { return callbacks; }
    bool DrawHookWanted() const override { return drawHook; }
    int Fluency() const override { return fluency; }
    void CopyDecodeKey(BYTE (&out)[kDecodeKeyBytes]) const override { std::memcpy(out, key.key, sizeof out); }
    int PicQuality() const override { return picQuality; }

    std::shared_ptr<CallBackSet> callbacks;  // null: the host registered none
    bool drawHook = false;
    int fluency = 4;
    int picQuality = 0;
    DecodeKeyRecord key{};
};
