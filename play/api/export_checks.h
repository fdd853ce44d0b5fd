#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "globals.h"
#include "kq_play.h"

// The three ways an export checks its port: A needs an object of the port
// (else error 2), B makes the port's objects, R checks the range only.
namespace exports {

inline bool InRange(int nPort) { return PortManager::ValidPort(nPort); }

// Class B: true once every object of the port exists.
inline bool Ensure(int nPort) { return g_portManager.EnsurePort(nPort); }

// Class A: the entry's object, or null with error 2 recorded.
template <typename T>
std::shared_ptr<T> Need(int nPort, SharedSlot<T> Port::*slot) {
    if (!InRange(nPort))
        return nullptr;
    auto p = (g_portManager.port[nPort].*slot).Get();
    if (!p)
        g_portManager.SetLastError(nPort, QL_ERR_ORDER);
    return p;
}

inline std::shared_ptr<KQPlay> NeedPlayer(int nPort) { return Need(nPort, &Port::player); }
inline std::shared_ptr<DataSource> NeedSource(int nPort) { return Need(nPort, &Port::source); }
inline std::shared_ptr<PortOutput> NeedOutput(int nPort) { return Need(nPort, &Port::output); }

// Class A on the player: the method's result, or failure (with error 2)
// when the port has no player.
template <typename R, typename Method, typename... Args>
R OnPlayer(int nPort, R failure, Method method, Args&&... args) {
    auto player = NeedPlayer(nPort);
    return player ? static_cast<R>(((*player).*method)(std::forward<Args>(args)...)) : failure;
}

// The port lock, held for the scope. A host callback on one of the port's
// own threads (a draw hook inside the clock's tick) does not wait for it
// while the port stops: the stop holds it while it waits for that thread.
// Such a call gives up instead, and the export fails.
class PortLock {
public:
    explicit PortLock(int nPort) : m_cs(g_portManager.port[nPort].lock) {
        auto player = g_portManager.port[nPort].player.Get();
        if (!player || !player->IsOwnThread()) {
            m_cs.Lock();
            m_held = true;
            return;
        }
        while (!(m_held = m_cs.TryLock())) {
            if (player->GetState() == KQPlay::kStopped)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~PortLock() {
        if (m_held)
            m_cs.Unlock();
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // False when a call from the port's own thread gave up for a stop.
    bool Held() const { return m_held; }

private:
    CritSec& m_cs;
    bool m_held = false;
};

}  // namespace exports
