#include "own_module.h"

#include <dlfcn.h>

#include <mutex>

namespace {
std::mutex g_overrideLock;
std::string g_override;
bool g_hasOverride = false;
}  // namespace

std::string OwnModule::Path() {
    {
        std::lock_guard<std::mutex> lock(g_overrideLock);
        if (g_hasOverride)
            return g_override;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnModule::Path), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

namespace {
// "" or ".N", ".N.N", ... with decimal parts.
bool IsVersionSuffix(const std::string& s) {
    if (s.empty())
        return true;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '.' || i + 1 >= s.size() || s[i + 1] < '0' || s[i + 1] > '9')
            return false;
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
    }
    return true;
}
}  // namespace

std::string OwnModule::FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string name = kFileName;
    if (base.compare(0, name.size(), name) != 0 || !IsVersionSuffix(base.substr(name.size())))
        return std::string();
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void OwnModule::SetPathForTest(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_overrideLock);
    g_override = path;
    g_hasOverride = !path.empty();
}
