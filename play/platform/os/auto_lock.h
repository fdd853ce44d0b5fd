#pragma once

#include "crit_sec.h"

// Holds a CritSec for its own lifetime.
class AutoLock {
public:
    explicit AutoLock(CritSec* cs) : m_cs(cs) { m_cs->Lock(); }
    explicit AutoLock(CritSec& cs) : AutoLock(&cs) {}
    ~AutoLock() { m_cs->Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    CritSec* m_cs;
};
