#pragma once

#include <string>

// Loads a module from the library's own folder, once per process: the first
// attempt (success or failure) is remembered, modules are never unloaded.
class ModuleLoader {
public:
    // The module's handle, or null when it is absent, the library's own file
    // was renamed, or an earlier attempt failed.
    static void* Load(const char* fileName);
    // An entry point by name, or null.
    static void* Symbol(void* module, const char* name);
    // The error text of the last failed attempt for fileName (diagnostics).
    static std::string LastError(const char* fileName);
    // Forgets every attempt so a test can load again in the same process.
    static void ForgetForTest();
    // Builds the table of attempts now, so that it outlasts the stop of every
    // port at unload (statics go in the reverse order of their building).
    static void BuildTable();
    // From the start of the library's unload on, Load and Symbol refuse
    // (and no sound device asks ALSA, which asks the loader): the unloading
    // thread holds the dynamic loader while it waits for the library's
    // threads, so none of them may ask the loader for anything.
    static void BeginUnload();
    static bool Unloading();
};
