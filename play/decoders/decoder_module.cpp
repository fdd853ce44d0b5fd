#include "decoder_module.h"

#include <mutex>
#include <set>

#include "auto_lock.h"
#include "debug_output.h"
#include "module_loader.h"
#include "own_module.h"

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

DecoderModule::DecoderModule(CritSec& loadLock, const char* fileName, const char* const* entryNames,
                             size_t entryCount, size_t initSlot, InitCall runInit)
    : m_loadLock(loadLock),
      m_fileName(fileName),
      m_entryNames(entryNames),
      m_entryCount(entryCount < kMaxEntries ? entryCount : kMaxEntries),
      m_initSlot(initSlot),
      m_runInit(runInit) {}

void DecoderModule::Load() {
    AutoLock lock(m_loadLock);
    if (m_loaded)
        return;
    std::string folder = OwnModule::Folder();
    m_path = folder.empty() ? std::string() : folder + m_fileName;
    void* handle = ModuleLoader::Load(m_fileName);
    m_handle = handle;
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
    for (size_t i = 0; i < m_entryCount; ++i)
        if (!m_entries[i])
            return false;
    return m_entryCount > 0;
}

void* DecoderModule::OptionalEntry(const char* name) const {
    AutoLock lock(m_loadLock);
    return m_handle ? ModuleLoader::Symbol(m_handle, name) : nullptr;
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
    m_handle = nullptr;
    for (void*& e : m_entries)
        e = nullptr;
}
