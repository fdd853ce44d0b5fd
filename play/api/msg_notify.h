#pragma once

#include <mutex>

#include "qlplayer.h"
#include "window_backend.h"

// A port's target of one window message. The window and the message number
// travel as one pair: a post on another thread never mixes two registrations.
class MsgNotify {
public:
    struct Target {
        BOOL bEnable = 0;
        HWND hWnd = nullptr;
        UINT nMsg = 0;
    };

    void Set(HWND hWnd, UINT nMsg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = Target{1, hWnd, nMsg};
    }
    Target Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target;
    }
    // Posts the message to the target when it is enabled; never waits for
    // the host. FALSE when disabled or when the post failed (a null or gone
    // window, a full queue); callers ignore a failed post.
    BOOL Post(WPARAM wParam, LPARAM lParam) const;

private:
    mutable std::mutex m_mutex;
    Target m_target;
};
