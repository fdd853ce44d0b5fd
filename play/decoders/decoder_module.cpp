#include "decoder_module.h"

#include <mutex>
#include <set>

#include "auto_lock.h"
#include "build_step.h"
#include "debug_output.h"
#include "module_loader.h"
#include "own_module.h"

[[gnu::init_priority(kBuildF264Load)]] CritSec g_csF264Load;
[[gnu::init_priority(kBuildMpeg4Load)]] CritSec g_csMpeg4Load;
[[gnu::init_priority(kBuildSvacInit)]] CritSec g_csSvacInit;

namespace {
// A module file may be loaded through more than one DecoderModule (a decoder
// and a converter share the MPEG-4 module); its initialisation runs once per
// loaded file, whoever loads it first.
struct Initialised {
    std::mutex lock;
    std::set<void*> handles;
};

Initialised& InitialisedFiles() {
    static Initialised files;
    return files;
}

bool FirstInitOf(void* handle) {
    Initialised& files = InitialisedFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    return files.handles.insert(handle).second;
}
}  // namespace

void DecoderModule::BuildTable() { InitialisedFiles(); }

DecoderModule::DecoderModule(CritSec& loadLock, const char* fileName, const char* const* entryNames, size_t entryCount,
                             size_t initSlot, InitCall runInit, size_t requiredCount)
    : m_loadLock(loadLock), m_fileName(fileName), m_entryNames(entryNames),
      m_entryCount(entryCount < kMaxEntries ? entryCount : kMaxEntries),
      m_requiredCount(requiredCount < m_entryCount ? requiredCount : m_entryCount), m_initSlot(initSlot),
      m_runInit(runInit) {}

void DecoderModule::Load() {
    AutoLock lock(m_loadLock);
    if (m_loaded)
        return;
    if (ModuleLoader::Unloading()) {
        // Even the look for our own folder would wait for the loader, which
        // the unloading thread holds until this thread has stopped.
        m_loaded = true;
        return;
    }
    std::string folder = OwnModule::Folder();
    m_path = folder.empty() ? std::string() : folder + m_fileName;
    void* handle = ModuleLoader::Load(m_fileName);
    if (handle) {
        for (size_t i = 0; i < m_entryCount; ++i)
            m_entries[i] = ModuleLoader::Symbol(handle, m_entryNames[i]);
        // Runs unguarded; its result means nothing to the callers.
        void* init = Entry(m_initSlot);
        if (init && m_runInit && FirstInitOf(handle))
            m_runInit(init);
    } else {
        std::string text = std::string(m_fileName) + " not loaded: " + ModuleLoader::LastError(m_fileName) + "\n";
        OutputDebugText(text.c_str());
    }
    m_loaded = true;
}

bool DecoderModule::HasAllEntries() const {
    AutoLock lock(m_loadLock);
    for (size_t i = 0; i < m_requiredCount; ++i)
        if (!m_entries[i])
            return false;
    return m_requiredCount > 0;
}

bool DecoderModule::Loaded() const {
    AutoLock lock(m_loadLock);
    return m_loaded;
}

std::string DecoderModule::Path() const {
    AutoLock lock(m_loadLock);
    return m_path;
}

void DecoderModule::ForgetForTest() {
    AutoLock lock(m_loadLock);
    m_loaded = false;
    m_path.clear();
    for (void*& e : m_entries)
        e = nullptr;
}
