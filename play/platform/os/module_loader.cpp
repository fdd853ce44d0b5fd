#include "module_loader.h"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>

#include "own_module.h"

namespace {
struct Attempt {
    void* handle = nullptr;
    std::string error;
};

std::mutex& LoaderLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Attempt>& Attempts() {
    static std::map<std::string, Attempt> attempts;
    return attempts;
}

std::atomic<bool> g_unloading{false};
}  // namespace

void ModuleLoader::BeginUnload() { g_unloading = true; }

bool ModuleLoader::Unloading() { return g_unloading.load(); }

void ModuleLoader::BuildTable() {
    LoaderLock();
    Attempts();
}

void* ModuleLoader::Load(const char* fileName) {
    if (!fileName || !*fileName || Unloading())
        return nullptr;
    std::lock_guard<std::mutex> lock(LoaderLock());
    auto& attempts = Attempts();
    auto it = attempts.find(fileName);
    if (it != attempts.end())
        return it->second.handle;
    Attempt attempt;
    std::string folder = OwnModule::Folder();
    if (folder.empty()) {
        attempt.error = "library file is not named libqlplayer.so";
    } else {
        std::string path = folder + fileName;
        attempt.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!attempt.handle) {
            const char* err = dlerror();
            attempt.error = err ? err : "dlopen failed";
        }
    }
    return attempts.emplace(fileName, attempt).first->second.handle;
}

void* ModuleLoader::Symbol(void* module, const char* name) {
    if (!module || !name || Unloading())
        return nullptr;
    return dlsym(module, name);
}

std::string ModuleLoader::LastError(const char* fileName) {
    std::lock_guard<std::mutex> lock(LoaderLock());
    auto it = Attempts().find(fileName ? fileName : "");
    return it == Attempts().end() ? std::string() : it->second.error;
}

void ModuleLoader::ForgetForTest() {
    std::lock_guard<std::mutex> lock(LoaderLock());
    Attempts().clear();
}
