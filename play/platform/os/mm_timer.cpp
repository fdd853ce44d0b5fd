#include "mm_timer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "exception_guard.h"

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<int> g_refuseSets{0};
std::atomic<bool> g_manual{false};
std::atomic<int> g_periodRequests{0};

struct TimerEvent {
    UINT id = 0;
    MmTimerEventInfo info{};
    MmTimerCallBack proc = nullptr;

    std::mutex stateMutex;  // with `wake`, for the sleeps of the event's thread
    std::condition_variable wake;
    std::atomic<bool> killed{false};
    std::mutex callbackMutex;  // held while the callback runs
    std::atomic<std::thread::id> runningThread{};
    std::thread thread;              // written under the registry lock, before the id is known
    std::atomic<bool> ended{false};  // Run has returned: joining the thread takes no time

    // False once the event is killed: the callback is not run then.
    bool Fire() {
        std::lock_guard<std::mutex> lock(callbackMutex);
        if (killed.load())
            return false;
        runningThread = std::this_thread::get_id();
        GuardedRun([this] { proc(id, 0, info.dwUser, 0, 0); });
        runningThread = std::thread::id();
        return true;
    }

    void MarkKilled() {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            killed = true;
        }
        wake.notify_all();
    }

    static void Run(const std::shared_ptr<TimerEvent>& ev) {
        Loop(*ev);
        ev->ended = true;
    }

    static void Loop(TimerEvent& ev) {
        const auto period = std::chrono::milliseconds(ev.info.uDelay);
        auto deadline = Clock::now() + period;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(ev.stateMutex);
                if (ev.wake.wait_until(lock, deadline, [&] { return ev.killed.load(); }))
                    return;
            }
            if (!ev.Fire() || ev.info.fuEvent == kTimeOneShot)
                return;
            deadline = MmTimerNextDeadline(deadline, period, Clock::now());
        }
    }
};

// Joins a thread, unless it is the calling one, which can only be let go.
void JoinUnlessSelf(std::thread& t) {
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

struct Registry {
    std::mutex mutex;
    std::map<UINT, std::shared_ptr<TimerEvent>> events;
    // Events killed from their own callback: their threads end by themselves
    // and are joined later, never left detached, so that no thread of ours
    // runs on once the library is unloaded.
    std::vector<std::shared_ptr<TimerEvent>> ending;
    UINT nextId = 1;

    ~Registry() { EndAll(); }

    // Every event still set is ended and every thread joined, so none
    // outlives the table or the library's code.
    void EndAll() {
        std::map<UINT, std::shared_ptr<TimerEvent>> left;
        std::vector<std::shared_ptr<TimerEvent>> threads;
        {
            std::lock_guard<std::mutex> lock(mutex);
            left.swap(events);
            threads.swap(ending);
        }
        for (auto& [id, ev] : left) {
            ev->MarkKilled();
            threads.push_back(ev);
        }
        for (auto& ev : threads)
            JoinUnlessSelf(ev->thread);
    }

    // Under `mutex`: the ended threads of `ending`, to be joined by the caller
    // once the lock is released.
    std::vector<std::shared_ptr<TimerEvent>> TakeEndedLocked() {
        std::vector<std::shared_ptr<TimerEvent>> done;
        for (auto it = ending.begin(); it != ending.end();) {
            if ((*it)->ended.load()) {
                done.push_back(std::move(*it));
                it = ending.erase(it);
            } else {
                ++it;
            }
        }
        return done;
    }

    std::shared_ptr<TimerEvent> Find(UINT id) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = events.find(id);
        return it == events.end() ? nullptr : it->second;
    }
};

Registry& Events() {
    static Registry registry;
    return registry;
}
}  // namespace

UINT timeGetDevCaps(TimeCaps* caps, UINT cbCaps) {
    if (!caps || cbCaps < sizeof(TimeCaps))
        return kMmInvalidParam;
    caps->wPeriodMin = kMmPeriodMin;
    caps->wPeriodMax = kMmPeriodMax;
    return kMmNoError;
}

UINT timeBeginPeriod(UINT uPeriod) {
    if (uPeriod < kMmPeriodMin || uPeriod > kMmPeriodMax)
        return kMmNoCanDo;
    ++g_periodRequests;
    return kMmNoError;
}

UINT timeEndPeriod(UINT uPeriod) {
    if (uPeriod < kMmPeriodMin || uPeriod > kMmPeriodMax)
        return kMmNoCanDo;
    int n = g_periodRequests.load();
    do {
        if (n <= 0)
            return kMmNoCanDo;
    } while (!g_periodRequests.compare_exchange_weak(n, n - 1));
    return kMmNoError;
}

UINT timeSetEvent(UINT uDelay, UINT uResolution, MmTimerCallBack proc, uintptr_t dwUser, UINT fuEvent) {
    if (!proc || uDelay < kMmPeriodMin || uDelay > kMmPeriodMax ||
        (fuEvent != kTimeOneShot && fuEvent != kTimePeriodic))
        return 0;
    for (int n = g_refuseSets.load(); n > 0;) {
        if (g_refuseSets.compare_exchange_weak(n, n - 1))
            return 0;
    }
    auto ev = std::make_shared<TimerEvent>();
    ev->info = {uDelay, uResolution, fuEvent, dwUser};
    ev->proc = proc;

    Registry& reg = Events();
    std::vector<std::shared_ptr<TimerEvent>> ended;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        ended = reg.TakeEndedLocked();
        do {
            ev->id = reg.nextId++;
        } while (ev->id == 0 || reg.events.count(ev->id));
        if (!g_manual.load()) {
            try {
                ev->thread = std::thread(TimerEvent::Run, ev);
            } catch (const std::system_error&) {
                ev->id = 0;
            }
        }
        if (ev->id)
            reg.events.emplace(ev->id, ev);
    }
    for (auto& done : ended)
        JoinUnlessSelf(done->thread);
    return ev->id;
}

UINT timeKillEvent(UINT uTimerId) {
    std::shared_ptr<TimerEvent> ev;
    std::vector<std::shared_ptr<TimerEvent>> ended;
    Registry& reg = Events();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto it = reg.events.find(uTimerId);
        if (it == reg.events.end())
            return kMmInvalidParam;
        ev = std::move(it->second);
        reg.events.erase(it);
        ended = reg.TakeEndedLocked();
        ev->MarkKilled();
        // Killed from its own callback: that callback cannot be waited for.
        // The thread ends by itself once the callback has returned, and a
        // later call (or the table's end) joins it.
        if (ev->runningThread.load() == std::this_thread::get_id()) {
            if (ev->thread.joinable())
                reg.ending.push_back(ev);
            ev = nullptr;
        }
    }
    for (auto& done : ended)
        JoinUnlessSelf(done->thread);
    if (!ev)
        return kMmNoError;
    {
        // Waits for a callback that is running now; none starts after this.
        std::lock_guard<std::mutex> wait(ev->callbackMutex);
    }
    JoinUnlessSelf(ev->thread);
    return kMmNoError;
}

void MmTimerBuildTable() { Events(); }

void MmTimerEndAll() { Events().EndAll(); }

Clock::time_point MmTimerNextDeadline(Clock::time_point deadline, std::chrono::milliseconds period,
                                      Clock::time_point now) {
    if (period.count() <= 0)
        return now;
    Clock::time_point next = deadline + period;
    if (next > now)
        return next;
    auto missed = (now - deadline) / period;
    return deadline + (missed + 1) * period;
}

void MmTimerRefuseNextSetsForTest(int n) { g_refuseSets = n; }

void MmTimerSetManualForTest(bool manual) { g_manual = manual; }

bool MmTimerFireForTest(UINT uTimerId) {
    std::shared_ptr<TimerEvent> ev = Events().Find(uTimerId);
    if (!ev)
        return false;
    ev->Fire();
    return true;
}

bool MmTimerQueryForTest(UINT uTimerId, MmTimerEventInfo* info) {
    std::shared_ptr<TimerEvent> ev = Events().Find(uTimerId);
    if (!ev)
        return false;
    if (info)
        *info = ev->info;
    return true;
}

size_t MmTimerLiveCountForTest() {
    Registry& reg = Events();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.events.size();
}

int MmTimerPeriodRequestsForTest() { return g_periodRequests.load(); }
