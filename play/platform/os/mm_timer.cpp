#include "mm_timer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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
    std::thread thread;  // written under the registry lock, before the id is known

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
        const auto period = std::chrono::milliseconds(ev->info.uDelay);
        auto deadline = Clock::now() + period;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(ev->stateMutex);
                if (ev->wake.wait_until(lock, deadline, [&] { return ev->killed.load(); }))
                    return;
            }
            if (!ev->Fire() || ev->info.fuEvent == kTimeOneShot)
                return;
            deadline = MmTimerNextDeadline(deadline, period, Clock::now());
        }
    }
};

struct Registry {
    std::mutex mutex;
    std::map<UINT, std::shared_ptr<TimerEvent>> events;
    UINT nextId = 1;

    // At exit: every event still set is ended, so no thread outlives the table.
    ~Registry() {
        std::map<UINT, std::shared_ptr<TimerEvent>> left;
        {
            std::lock_guard<std::mutex> lock(mutex);
            left.swap(events);
        }
        for (auto& [id, ev] : left) {
            ev->MarkKilled();
            if (ev->thread.joinable()) {
                if (ev->thread.get_id() == std::this_thread::get_id())
                    ev->thread.detach();
                else
                    ev->thread.join();
            }
        }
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
    std::lock_guard<std::mutex> lock(reg.mutex);
    do {
        ev->id = reg.nextId++;
    } while (ev->id == 0 || reg.events.count(ev->id));
    if (!g_manual.load()) {
        try {
            ev->thread = std::thread(TimerEvent::Run, ev);
        } catch (const std::system_error&) {
            return 0;
        }
    }
    reg.events.emplace(ev->id, ev);
    return ev->id;
}

UINT timeKillEvent(UINT uTimerId) {
    std::shared_ptr<TimerEvent> ev;
    {
        Registry& reg = Events();
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto it = reg.events.find(uTimerId);
        if (it == reg.events.end())
            return kMmInvalidParam;
        ev = std::move(it->second);
        reg.events.erase(it);
    }
    ev->MarkKilled();
    if (ev->runningThread.load() == std::this_thread::get_id()) {
        // Killed from its own callback: that callback cannot be waited for.
        // The thread ends by itself once the callback has returned.
        if (ev->thread.joinable())
            ev->thread.detach();
        return kMmNoError;
    }
    {
        // Waits for a callback that is running now; none starts after this.
        std::lock_guard<std::mutex> wait(ev->callbackMutex);
    }
    if (ev->thread.joinable())
        ev->thread.join();
    return kMmNoError;
}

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
