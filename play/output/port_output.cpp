#include "output/port_output.h"

#include "core/callback_set.h"
#include "core/globals.h"
#include "input/data_source.h"

namespace {
bool DecodeTakes(const CallBackSet* callbacks, int nDecCBStream, int kind) {
    if (!callbacks || !callbacks->IsSet(CallBackSet::kDec))
        return false;
    return nDecCBStream == QL_DECCB_BOTH || nDecCBStream == kind;
}
}  // namespace

PortOutput::PortOutput(int port) : nPort(port) {}

PortOutput::~PortOutput() { Close(); }

int PortOutput::OpenDisplay(HWND hWnd) {
    m_hWnd = hWnd;
    return 1;  // no renderer yet: the port is left to the callbacks
}

int PortOutput::Close() {
    m_hWnd = nullptr;
    m_hSecondWnd = nullptr;
    bDisplayOpen = 0;
    nCurFrameNum = -1;
    nShownFrames = 0;
    return 0;
}

int PortOutput::ShowPicture(int port, BYTE* pY, BYTE*, BYTE*, int nCount, int nSize) {
    if (port != nPort)
        return 1;
    nCurFrameNum += nCount;
    if (!pY)
        return 0;
    ++nShownFrames;
    auto callbacks = g_portManager.pCallBackSet[nPort].Get();
    const int w = nWidth.load(), h = nHeight.load();
    if (callbacks && callbacks->IsSet(CallBackSet::kDisplay))
        callbacks->InvokeDisplayCallBack(pY, w, h, nSize);
    if (DecodeTakes(callbacks.get(), nDecCBStream.load(), QL_DECCB_VIDEO)) {
        callbacks->InvokeDecCallBack(1, pY, nSize, w, h, 0);
        return 0;
    }
    return bDisplayOpen ? 0 : 1;
}

int PortOutput::PlayAudio(int port, BYTE* pBuf, int nLen, int nBits, int nSampleRate, int nChannels) {
    if (port != nPort)
        return 1;
    auto callbacks = g_portManager.pCallBackSet[nPort].Get();
    if (callbacks && callbacks->IsSet(CallBackSet::kAudio))
        callbacks->InvokeAudioCallBack(pBuf, nLen, nBits == 8 ? QL_T_AUDIO8 : QL_T_AUDIO16, nBits);
    if (DecodeTakes(callbacks.get(), nDecCBStream.load(), QL_DECCB_AUDIO))
        callbacks->InvokeDecCallBack(2, pBuf, nLen, nBits, nSampleRate, nChannels);
    return 0;
}

int PortOutput::Refresh() { return 1; }

int PortOutput::RefreshRegion(int nRegion, BYTE*) { return (nRegion < 0 || nRegion >= 16) ? 1 : 0; }

void PortOutput::SetDisplayParam(int, void*) {}

int PortOutput::SetSecondWnd(HWND hWnd) {
    m_hSecondWnd = hWnd;
    return 1;
}

int PortOutput::OpenSound() { return 0; }

int PortOutput::CloseSound() { return 1; }

int PortOutput::SetWaveAudioCoef(int n) {
    nWaveCoef = n;
    return 1;
}

int PortOutput::SetDecCBStream(int n) {
    nDecCBStream = n;
    return 1;
}

int PortOutput::SetDisplayType(int n) {
    if (n != 1 && n != 2)
        return 0;
    nDisplayType = n;
    return 1;
}

void PortOutput::SetPictureSize(int w, int h) {
    nWidth = w;
    nHeight = h;
}

void PortOutput::SetCurFrameNum(int n) {
    auto source = g_portManager.pDataSource[nPort].Get();
    if (!source || n < 0 || static_cast<uint32_t>(n) >= source->GetFileTotalFrames())
        return;
    nCurFrameNum = n;
}
