#include "output/port_output.h"

PortOutput::PortOutput(int port) : nPort(port) {}

PortOutput::~PortOutput() { Close(); }

int PortOutput::OpenDisplay(HWND hWnd) {
    m_hWnd = hWnd;
    return 1;  // no renderer yet: the port is left to the callbacks
}

int PortOutput::Close() {
    m_hWnd = nullptr;
    nShownFrames = 0;
    return 0;
}

void PortOutput::SetDisplayParam(int, void*) {}

int PortOutput::OpenSound() { return 0; }

int PortOutput::CloseSound() { return 1; }

int PortOutput::SetDecCBStream(int n) {
    nDecCBStream = n;
    return 1;
}
