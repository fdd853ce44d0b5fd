/*
 * Sets up the port table, fills ports with their objects on demand and takes everything down at
 * unload. The constructor reads the starting settings and binds each port to the manager.
 * EnsurePort then adds what a port lacks, through a helper that turns exhausted memory into null,
 * and undoes most of its work when a step fails. Making objects is serialised by the port's create
 * mutex, while the shared-sound list has a lock of its own. StopAllForUnload ends the running
 * threads before it drops the objects they use.
 */
#include "port_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "callback_set.h"
#include "cpu_features.h"
#include "data_source.h"
#include "free_heap.h"
#include "ini_reader.h"
#include "kq_play.h"
#include "own_module.h"
#include "port_output.h"

namespace {
std::atomic<int> g_failAllocCountdown{0};

// Counts down the test hook; false for the allocation that is to fail.
bool AllocationAllowed() {
    // With a count of 2, the first call swaps 2 for 1 and is allowed, the second swaps 1 for 0 and
    // is refused, and later calls find 0 and pass.
    int n = g_failAllocCountdown.load();
    while (n > 0) {
        // A failed exchange reloads n, so the loop retries with the current count and two threads
        // never consume the same step.
        if (g_failAllocCountdown.compare_exchange_weak(n, n - 1))
            return n != 1;
    }
    return true;
}

// Null stands for a refused or a failed allocation alike; any exception other than bad_alloc still
// reaches the caller.
template <typename T, typename... Args>
std::shared_ptr<T> MakeObject(Args&&... args) {
    if (!AllocationAllowed())
        return nullptr;
    try {
        return std::make_shared<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

PortManager::PortManager(const std::string& ownPath) {
    int picQuality = 0;
    // These two values stand when no folder is found; the reads below pass the same defaults as
    // text.
    int fluency = 4;
    std::string folder = OwnModule::FolderOf(ownPath.empty() ? OwnModule::Path() : ownPath);
    if (!folder.empty()) {
        m_settingsPath = folder + "playConfig.ini";
        picQuality = IniReader::ToInt(IniReader::GetString("String", "PicQuality", "0", m_settingsPath, 100));
        fluency = IniReader::ToInt(IniReader::GetString("String", "Fluency", "4", m_settingsPath, 100));
    }
    for (int i = 0; i < kPorts; ++i) {
        port[i].lastError = 0;
        port[i].picQuality = picQuality;
        port[i].fluency = fluency;
        port[i].streamOpenMode = 0;
        std::memset(&port[i].keyRecord, 0, sizeof port[i].keyRecord);
        // Port's methods reach the draw hook through this pointer and report under this number, so
        // binding precedes any use of the port.
        port[i].Bind(this, i);
    }
    nCaps = ProbeCpuCaps();
    nSdkVersion = QL_SDK_VERSION;
}

PortManager::~PortManager() {
    StopAllForUnload();
    // The keys must not outlive the library in freed memory.
    for (Port& p : port)
        explicit_bzero(&p.keyRecord, sizeof p.keyRecord);
}

void PortManager::FailAllocationForTest(int nth) { g_failAllocCountdown = nth > 0 ? nth : 0; }

bool PortManager::EnsurePort(int nPort) {
    if (!ValidPort(nPort))
        return false;
    std::lock_guard<std::mutex> lock(port[nPort].create);
    // These mark what this call made, so that a failure removes only that and leaves objects from
    // earlier calls in place.
    bool madeSource = false, madeEnc = false, madeEnd = false;
    bool failed = false;
    if (!port[nPort].source) {
        auto p = MakeObject<DataSource>(&port[nPort]);
        if (p) {
            port[nPort].source.Set(p);
            madeSource = true;
        } else {
            failed = true;
        }
    }
    if (!failed && !port[nPort].output) {
        auto p = MakeObject<PortOutput>(nPort, port[nPort]);
        if (p)
            port[nPort].output.Set(p);
        else
            failed = true;
    }
    if (!failed && !port[nPort].encChangeMsg) {
        auto p = MakeObject<MsgNotify>();
        if (p) {
            port[nPort].encChangeMsg.Set(p);
            madeEnc = true;
        } else {
            failed = true;
        }
    }
    if (!failed && !port[nPort].fileEndMsg) {
        auto p = MakeObject<MsgNotify>();
        if (p) {
            port[nPort].fileEndMsg.Set(p);
            madeEnd = true;
        } else {
            failed = true;
        }
    }
    // Made last, so no later step can fail and the player needs no flag for the undoing.
    if (!failed && !port[nPort].player) {
        auto p = MakeObject<KQPlay>(nPort, port[nPort]);
        if (p)
            port[nPort].player.Set(p);
        else
            failed = true;
    }
    if (!failed)
        return true;
    // If the file-end target fails on an empty port, for example, the source and the encoding
    // target made above are dropped and a later call starts again from the output alone.
    port[nPort].lastError = QL_ERR_ALLOC_MEMORY;
    // What this call made goes again, except the output, which stays.
    if (madeEnd)
        port[nPort].fileEndMsg.Reset();
    if (madeEnc)
        port[nPort].encChangeMsg.Reset();
    if (madeSource)
        port[nPort].source.Reset();
    return false;
}

std::shared_ptr<CallBackSet> PortManager::EnsureCallBackSet(int nPort) {
    if (!ValidPort(nPort))
        return nullptr;
    // The usual case, a set that already exists, is answered without the mutex.
    if (auto set = port[nPort].callbacks.Get())
        return set;
    std::lock_guard<std::mutex> lock(port[nPort].create);
    // Looked up again under the mutex: a setter that waited here finds the set made by the one
    // before it, and does not replace it.
    if (auto set = port[nPort].callbacks.Get())
        return set;
    // A failure leaves the slot empty, so the next call tries again; unlike EnsurePort, it records
    // no error on the port.
    auto set = MakeObject<CallBackSet>(nPort);
    if (set)
        port[nPort].callbacks.Set(set);
    return set;
}

bool PortManager::IsSharedSoundEmpty() const {
    std::lock_guard<std::mutex> lock(m_sharedSoundLock);
    return vecSharedSoundPorts.empty();
}

bool PortManager::HasSharedSoundPort(int nPort) const {
    std::lock_guard<std::mutex> lock(m_sharedSoundLock);
    return std::find(vecSharedSoundPorts.begin(), vecSharedSoundPorts.end(), nPort) != vecSharedSoundPorts.end();
}

void PortManager::AddSharedSoundPort(int nPort) {
    std::lock_guard<std::mutex> lock(m_sharedSoundLock);
    // A port is listed at most once, so adding it twice still takes only one removal.
    if (std::find(vecSharedSoundPorts.begin(), vecSharedSoundPorts.end(), nPort) == vecSharedSoundPorts.end())
        vecSharedSoundPorts.push_back(nPort);
}

void PortManager::RemoveSharedSoundPort(int nPort) {
    std::lock_guard<std::mutex> lock(m_sharedSoundLock);
    vecSharedSoundPorts.erase(std::remove(vecSharedSoundPorts.begin(), vecSharedSoundPorts.end(), nPort),
                              vecSharedSoundPorts.end());
}

std::vector<int32_t> PortManager::SharedSoundPorts() const {
    std::lock_guard<std::mutex> lock(m_sharedSoundLock);
    // The caller gets a copy and can walk it without the lock while other threads change the list.
    return vecSharedSoundPorts;
}

void PortManager::ReleasePort(int nPort) {
    // Expects a valid port number, as nothing is checked here.
    port[nPort].player.Reset();
    port[nPort].source.Reset();
    port[nPort].output.Reset();
    port[nPort].encChangeMsg.Reset();
    port[nPort].fileEndMsg.Reset();
    port[nPort].callbacks.Reset();
}

void PortManager::ReleaseMemoryWhenIdle() {
    for (const Port& p : port) {
        auto player = p.player.Get();
        // A port without a player, or with one still in its initial state, counts as idle; a
        // single player in another state ends the call.
        if (player && player->GetState() != KQPlay::kMade)
            return;
    }
    ReleaseFreeHeap();
}

void PortManager::StopAllForUnload() {
    // Only the first call does the work. The destructor's call returns at once when the unload
    // stopper has already made its own.
    if (m_stopped.exchange(true))
        return;
    // Everything that runs is stopped first, then the objects go, while the
    // locks and lists that their threads touch still exist.
    for (int i = 0; i < kPorts; ++i) {
        // Taking the player empties the slot before Stop begins, so new lookups find none, while
        // the local pointer keeps the object alive until Stop returns.
        if (auto player = port[i].player.Take())
            player->Stop();
    }
    // No player runs now, so no new file-end thread starts.
    fileEndThreads.CloseAndWait();
    for (int i = 0; i < kPorts; ++i) {
        // Sources are closed only after all players have stopped, so no play thread is still
        // reading from them.
        if (auto source = port[i].source.Take()) {
            source->CloseFile();
            source->CloseStream();
        }
    }
    for (int i = 0; i < kPorts; ++i)
        ReleasePort(i);
    {
        std::lock_guard<std::mutex> lock(m_sharedSoundLock);
        vecSharedSoundPorts.clear();
    }
    pAudioRecorder.Reset();
    ReleaseFreeHeap();
}
