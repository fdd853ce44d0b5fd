#pragma once

#include <cstddef>
#include <string>

#include "crit_sec.h"

// Serialise loading the H.264 and MPEG-4 modules and the SVAC library's
// one-time start; built in the order of build_step.h.
extern CritSec g_csF264Load;
extern CritSec g_csMpeg4Load;
extern CritSec g_csSvacInit;

// The process-wide state of one decoder module: where it is, whether its load
// was tried, and its entry points. The first Load (under the module's load
// lock) loads the file from the library's own folder, looks up every entry by
// name and runs the one-time initialisation; later calls do nothing, so a
// missing module is never tried again and a loaded one is never unloaded.
//
// Every entry, optional ones too, is looked up by that first Load, which the
// exports make before a port's threads need the module: those threads never
// call into the dynamic loader, which a thread unloading the library holds
// while it stops them. Once the unload has begun nothing more is loaded.
class DecoderModule {
public:
    static constexpr size_t kMaxEntries = 8;

    // Calls the one-time initialisation entry with the module's own arguments.
    using InitCall = void (*)(void* entry);

    // entryNames: the names of the entries, in slot order; those from slot
    // requiredCount on are optional (HasAllEntries does not ask for them).
    // The entry in slot initSlot, when found, is the one-time
    // initialisation, run by runInit.
    DecoderModule(CritSec& loadLock, const char* fileName, const char* const* entryNames, size_t entryCount,
                  size_t initSlot, InitCall runInit, size_t requiredCount = kMaxEntries);
    DecoderModule(const DecoderModule&) = delete;
    DecoderModule& operator=(const DecoderModule&) = delete;

    // Loads once per process. Callers that need the lock held for more than
    // the load (creating an instance under it) take LoadLock() around it.
    void Load();
    CritSec& LoadLock() { return m_loadLock; }

    // The entry in slot i, or null when the module or the entry is missing.
    // Valid once Load has returned.
    void* Entry(size_t i) const { return i < m_entryCount ? m_entries[i] : nullptr; }
    template <typename F>
    F EntryAs(size_t i) const {
        return reinterpret_cast<F>(Entry(i));
    }
    // True when every required entry was found.
    bool HasAllEntries() const;
    bool Loaded() const;
    // The full path the module was looked for at; empty when the library's
    // own file does not carry its name.
    std::string Path() const;

    // Back to "never tried", for tests that load again in one process.
    void ForgetForTest();
    // Builds the table of initialised module files now, so that it outlasts
    // the stop of every port at unload (statics go in the reverse order of
    // their building).
    static void BuildTable();

private:
    CritSec& m_loadLock;
    const char* m_fileName;
    const char* const* m_entryNames;
    size_t m_entryCount;
    size_t m_requiredCount;
    size_t m_initSlot;
    InitCall m_runInit;
    bool m_loaded = false;
    std::string m_path;
    void* m_entries[kMaxEntries] = {};
};
