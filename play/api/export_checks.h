#pragma once

#include <memory>
#include <utility>

#include "globals.h"

// The three ways an export checks its port: A needs an object of the port
// (else error 2), B makes the port's objects, R checks the range only.
namespace exports {

inline bool InRange(int nPort) { return PortManager::ValidPort(nPort); }

// Class B: true once every object of the port exists.
inline bool Ensure(int nPort) { return g_portManager.EnsurePort(nPort) == 0; }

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

// The port lock, held for the scope.
class PortLock {
public:
    explicit PortLock(int nPort) : m_cs(g_portManager.port[nPort].lock) { m_cs.Lock(); }
    ~PortLock() { m_cs.Unlock(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
    CritSec& m_cs;
};

}  // namespace exports
