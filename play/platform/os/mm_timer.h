#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "qlplayer.h"

// Periodic multimedia timer events. Every event runs on a thread of its own
// that sleeps to absolute deadlines on the monotonic clock; a callback that
// overran its period is not followed by a burst of late ones, the missed
// deadlines are skipped. Callbacks of one event never overlap.
//
// timeKillEvent returns only after a running callback of the event has
// returned, except when it is called from that callback itself: a callback
// may kill its own event (and set a new one) without waiting for itself.
// After timeKillEvent has returned, the event calls nothing more.

typedef void(QL_CALL* MmTimerCallBack)(UINT uTimerId, UINT uMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2);

struct TimeCaps {
    UINT wPeriodMin;
    UINT wPeriodMax;
};

constexpr UINT kMmNoError = 0;
constexpr UINT kMmInvalidParam = 11;
constexpr UINT kMmNoCanDo = 97;  // period outside the device's range

constexpr UINT kTimeOneShot = 0;
constexpr UINT kTimePeriodic = 1;

constexpr UINT kMmPeriodMin = 1;
constexpr UINT kMmPeriodMax = 1000000;

// kMmNoError and the range of periods and delays, in ms.
UINT timeGetDevCaps(TimeCaps* caps, UINT cbCaps);
// Resolution requests. The monotonic clock has no coarser resolution to
// raise, so they are only checked and counted.
UINT timeBeginPeriod(UINT uPeriod);
UINT timeEndPeriod(UINT uPeriod);
// The new event's id (never 0), or 0 when refused (delay outside the device's
// range, flags other than one-shot or periodic, no callback, no thread).
// A one-shot event fires once and keeps its id until it is killed.
UINT timeSetEvent(UINT uDelay, UINT uResolution, MmTimerCallBack proc, uintptr_t dwUser, UINT fuEvent);
// kMmNoError, or kMmInvalidParam for an id that is not set.
UINT timeKillEvent(UINT uTimerId);

// Builds the process-wide table of events now. The table is torn down at
// unload with the library's other statics, in the reverse order of their
// building, so it is built before whatever must stop every timer first.
void MmTimerBuildTable();
// Kills every event still set and waits for every timer thread to end, the
// threads of events killed from their own callbacks included; at unload,
// once every clock has stopped, so that no timer thread runs on in code that
// is about to go.
void MmTimerEndAll();

// The deadline after `deadline` for an event of `period`: one period on, or
// when that has passed already by `now`, the first of its whole periods that
// still lies ahead (the missed ones are dropped, not fired in a burst).
std::chrono::steady_clock::time_point MmTimerNextDeadline(std::chrono::steady_clock::time_point deadline,
                                                          std::chrono::milliseconds period,
                                                          std::chrono::steady_clock::time_point now);

// Test hooks.
struct MmTimerEventInfo {
    UINT uDelay;
    UINT uResolution;
    UINT fuEvent;
    uintptr_t dwUser;
};
// The next n calls of timeSetEvent are refused (return 0).
void MmTimerRefuseNextSetsForTest(int n);
// While on, new events get no thread: they fire only through MmTimerFireForTest.
void MmTimerSetManualForTest(bool manual);
// Runs the event's callback once on the calling thread, serialised with its
// own thread's callbacks; false when the id is not set.
bool MmTimerFireForTest(UINT uTimerId);
// False when the id is not set.
bool MmTimerQueryForTest(UINT uTimerId, MmTimerEventInfo* info);
// Events set and not yet killed.
size_t MmTimerLiveCountForTest();
// timeBeginPeriod calls not yet matched by timeEndPeriod.
int MmTimerPeriodRequestsForTest();
