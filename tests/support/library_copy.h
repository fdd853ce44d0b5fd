#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

// A copy of libqlplayer.so loaded with dlopen from a folder of its own: each
// copy has its own port table, and closing it unloads it. Header-only: it
// needs the test executable's QL_TEST_LIB_PATH.
class LibraryCopy {
public:
    LibraryCopy(const TempDir& dir, const std::string& name) : m_path(dir.File(name)) {
        EXPECT_TRUE(CopyFile(QL_TEST_LIB_PATH, m_path));
        m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_handle, nullptr) << dlerror();
    }
    ~LibraryCopy() { Close(); }
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    void Close() {
        if (m_handle)
            dlclose(m_handle);
        m_handle = nullptr;
    }
    template <typename F>
    F Get(const char* name) {
        return m_handle ? reinterpret_cast<F>(dlsym(m_handle, name)) : nullptr;
    }
    bool StillLoaded() const {
        void* h = dlopen(m_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }

private:
    std::string m_path;
    void* m_handle = nullptr;
};
