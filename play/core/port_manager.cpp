#include "core/port_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/callback_set.h"
#include "core/kq_play.h"
#include "input/data_source.h"
#include "output/port_output.h"
#include "platform/cpu_features.h"
#include "platform/ini_reader.h"
#include "platform/own_module.h"

namespace {
std::atomic<int> g_failAllocCountdown{0};

// Counts down the test hook; false for the allocation that is to fail.
bool AllocationAllowed() {
    int n = g_failAllocCountdown.load();
    while (n > 0) {
        if (g_failAllocCountdown.compare_exchange_weak(n, n - 1))
            return n != 1;
    }
    return true;
}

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
    int fluency = 4;
    std::string folder = OwnModule::FolderOf(ownPath.empty() ? OwnModule::Path() : ownPath);
    if (!folder.empty()) {
        m_settingsPath = folder + "playConfig.ini";
        picQuality = IniReader::ToInt(IniReader::GetString("String", "PicQuality", "0", m_settingsPath, 100));
        fluency = IniReader::ToInt(IniReader::GetString("String", "Fluency", "4", m_settingsPath, 100));
    }
    for (int i = 0; i < kPorts; ++i) {
        nLastError[i] = 0;
        bPicQuality[i] = picQuality;
        nFluency[i] = fluency;
        nStreamOpenMode[i] = 0;
        std::memset(&keyRecord[i], 0, sizeof keyRecord[i]);
    }
    nCaps = ProbeCpuCaps();
    nSdkVersion = QL_SDK_VERSION;
}

PortManager::~PortManager() {
    StopAllForUnload();
    // The keys must not outlive the library in freed memory.
    explicit_bzero(keyRecord, sizeof keyRecord);
}

void PortManager::FailAllocationForTest(int nth) { g_failAllocCountdown = nth > 0 ? nth : 0; }

int PortManager::EnsurePort(int nPort) {
    if (!ValidPort(nPort))
        return 1;
    std::lock_guard<std::mutex> lock(csCreate[nPort]);
    bool madeSource = false, madeEnc = false, madeEnd = false;
    bool failed = false;
    if (!pDataSource[nPort]) {
        auto p = MakeObject<DataSource>();
        if (p) {
            pDataSource[nPort].Set(p);
            madeSource = true;
        } else {
            failed = true;
        }
    }
    if (!failed && !pPortOutput[nPort]) {
        auto p = MakeObject<PortOutput>(nPort);
        if (p)
            pPortOutput[nPort].Set(p);
        else
            failed = true;
    }
    if (!failed && !pEncChangeMsg[nPort]) {
        auto p = MakeObject<MsgNotify>();
        if (p) {
            pEncChangeMsg[nPort].Set(p);
            madeEnc = true;
        } else {
            failed = true;
        }
    }
    if (!failed && !pFileEndMsg[nPort]) {
        auto p = MakeObject<MsgNotify>();
        if (p) {
            pFileEndMsg[nPort].Set(p);
            madeEnd = true;
        } else {
            failed = true;
        }
    }
    if (!failed && !pKQPlay[nPort]) {
        auto p = MakeObject<KQPlay>(nPort);
        if (p)
            pKQPlay[nPort].Set(p);
        else
            failed = true;
    }
    if (!failed)
        return 0;
    nLastError[nPort] = QL_ERR_ALLOC_MEMORY;
    // What this call made goes again, except the output, which stays.
    if (madeEnd)
        pFileEndMsg[nPort].Reset();
    if (madeEnc)
        pEncChangeMsg[nPort].Reset();
    if (madeSource)
        pDataSource[nPort].Reset();
    return 1;
}

std::shared_ptr<CallBackSet> PortManager::EnsureCallBackSet(int nPort) {
    if (!ValidPort(nPort))
        return nullptr;
    if (auto set = pCallBackSet[nPort].Get())
        return set;
    std::lock_guard<std::mutex> lock(csCreate[nPort]);
    if (auto set = pCallBackSet[nPort].Get())
        return set;
    auto set = MakeObject<CallBackSet>(nPort);
    if (set)
        pCallBackSet[nPort].Set(set);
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
    return vecSharedSoundPorts;
}

void PortManager::ReleasePort(int nPort) {
    pKQPlay[nPort].Reset();
    pDataSource[nPort].Reset();
    pPortOutput[nPort].Reset();
    pEncChangeMsg[nPort].Reset();
    pFileEndMsg[nPort].Reset();
    pCallBackSet[nPort].Reset();
}

void PortManager::StopAllForUnload() {
    if (m_stopped.exchange(true))
        return;
    // Everything that runs is stopped first, then the objects go, while the
    // locks and lists that their threads touch still exist.
    for (int i = 0; i < kPorts; ++i) {
        if (auto player = pKQPlay[i].Take())
            player->Stop();
    }
    // No player runs now, so no new file-end thread starts.
    fileEndThreads.CloseAndWait();
    for (int i = 0; i < kPorts; ++i) {
        if (auto source = pDataSource[i].Take()) {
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
}
