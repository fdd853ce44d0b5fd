/*
 * Stores the clipper's window under a mutex, so it can be rebound while a blit on another thread
 * reads it. The window is checked when set, not when read back.
 */
#include "direct_draw_clipper.h"

#include "direct_draw_system.h"
#include "window_api.h"

HRESULT IDirectDrawClipper::SetHWnd(DWORD dwFlags, HWND hWnd) {
    if (HRESULT hr = DirectDrawSystem::Instance().TakeFailure(DDrawStep::ClipperSetHWnd); hr != DD_OK)
        return hr;
    if (dwFlags != 0 || (hWnd && !IsWindow(hWnd)))
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hWnd = hWnd;
    return DD_OK;
}

HRESULT IDirectDrawClipper::GetHWnd(HWND* phWnd) {
    if (!phWnd)
        return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(m_mutex);
    *phWnd = m_hWnd;
    return DD_OK;
}
