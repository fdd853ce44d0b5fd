#pragma once

#include <dlfcn.h>

#include <string>

#include "f264_decoder.h"
#include "fake_f264/fake_f264.h"
#include "own_module.h"

// Makes the code under test believe libqlplayer.so (or ownName) lives in
// folder, with the H.264 module never tried yet; undone at the end.
class ModuleFolder {
public:
    explicit ModuleFolder(const std::string& folder, const std::string& ownName = "libqlplayer.so") : m_folder(folder) {
        F264Decoder::ForgetModuleForTest();
        OwnModule::SetPathForTest(folder + "/" + ownName);
    }
    ~ModuleFolder() {
        OwnModule::SetPathForTest("");
        F264Decoder::ForgetModuleForTest();
    }
    ModuleFolder(const ModuleFolder&) = delete;
    ModuleFolder& operator=(const ModuleFolder&) = delete;

    // The fake module's record, once the library has loaded it; null before.
    FakeF264State* FakeState() const {
        void* h = dlopen((m_folder + "/" + F264Decoder::kModuleFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h)
            return nullptr;
        auto fn = reinterpret_cast<FakeF264StateFn>(dlsym(h, "FakeF264_State"));
        dlclose(h);
        return fn ? fn() : nullptr;
    }

private:
    std::string m_folder;
};
