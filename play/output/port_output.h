#pragma once

#include <atomic>

#include "qlplayer.h"

// The output side of one port: where its pictures are shown and its sound
// is played, and the display settings the host makes.
class PortOutput {
public:
    explicit PortOutput(int nPort);
    ~PortOutput();
    PortOutput(const PortOutput&) = delete;
    PortOutput& operator=(const PortOutput&) = delete;

    // 0 when a renderer is open, 1 when none (no window: callbacks only).
    int OpenDisplay(HWND hWnd);
    int Close();
    void SetDisplayParam(int nType, void* pValue);
    int OpenSound();
    int CloseSound();
    int SetDecCBStream(int n);
    int GetDecCBStream() const { return nDecCBStream; }

private:
    int nPort;
    std::atomic<int> nDecCBStream{3};
    std::atomic<int> nShownFrames{0};
    HWND m_hWnd = nullptr;
};
