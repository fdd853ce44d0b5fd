#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "callback_set.h"
#include "globals.h"
#include "kq_play.h"
#include "output_fixture.h"
#include "port_output.h"

// What reaches one port's callbacks while a test hands pictures and sound to
// its output.
struct OutputLog {
    std::atomic<int> decodedPictures{0};
    std::atomic<int> decodedSound{0};
    std::atomic<int> displayed{0};
    std::atomic<int> audio{0};
    std::atomic<int> draws{0};
    std::atomic<HWND> drawWindow{nullptr};

    static void QL_CALL OnDecode(LONG, BYTE*, LONG, DecFrameInfo* info, LONG, void* user) {
        auto* log = static_cast<OutputLog*>(user);
        ++(info->nType == QL_T_YV12 ? log->decodedPictures : log->decodedSound);
    }
    static void QL_CALL OnDisplay(LONG, BYTE*, LONG, LONG, LONG, LONG, LONG, void* user) {
        ++static_cast<OutputLog*>(user)->displayed;
    }
    static void QL_CALL OnAudio(LONG, BYTE*, LONG, LONG, LONG, void* user) { ++static_cast<OutputLog*>(user)->audio; }
    static void QL_CALL OnDraw(LONG, HDC hDc, void* user) {
        auto* log = static_cast<OutputLog*>(user);
        log->drawWindow = WindowFromDC(hDc);
        ++log->draws;
    }
};

class PortOutputFixture : public OutputFixture {
protected:
    // The ports' outputs live on with the port table: their renderers and
    // sound players go before the windows do.
    void TearDown() override {
        for (int i = 0; i < PortManager::kPorts; ++i) {
            if (auto out = g_portManager.port[i].output.Get())
                out->Close();
        }
        OutputFixture::TearDown();
    }

    // The port's own output, player and callback set, as the exports make them.
    static std::shared_ptr<PortOutput> Output(int nPort) {
        EXPECT_TRUE(g_portManager.EnsurePort(nPort));
        return g_portManager.port[nPort].output.Get();
    }
    static std::shared_ptr<KQPlay> Player(int nPort) { return g_portManager.port[nPort].player.Get(); }
    static CallBackSet& Callbacks(int nPort) { return *g_portManager.EnsureCallBackSet(nPort); }

    // Presents a picture of the output's current size.
    static bool Show(PortOutput& out, int nPort, YuvPicture& pic, int nSize = -1, ShownStream stream = {}) {
        const size_t luma = size_t(pic.Width()) * pic.Height();
        return out.ShowPicture(nPort, pic.Y(), pic.Y() + luma, pic.Y() + luma * 5 / 4, 1,
                               nSize < 0 ? int(luma * 3 / 2) : nSize, stream);
    }

    static bool IsBlack(HWND w) {
        for (uint32_t p : Pixels(w))
            if (p != 0)
                return false;
        return true;
    }
};
