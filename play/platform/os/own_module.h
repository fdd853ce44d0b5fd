#pragma once

#include <string>

// Where the library itself lives. The settings file and the decoder modules
// are looked up beside libqlplayer.so, and only when the library still
// carries that file name: a renamed copy finds neither.
class OwnModule {
public:
    static constexpr const char* kFileName = "libqlplayer.so";

    // Full path of the file that holds this code (dladdr), or the override.
    static std::string Path();
    // The folder (with its trailing '/') when the basename of path is
    // kFileName, bare or with its installed version (libqlplayer.so.5,
    // libqlplayer.so.5.2.6: what a host linked against it loads); empty
    // otherwise.
    static std::string FolderOf(const std::string& path);
    static std::string Folder() { return FolderOf(Path()); }

    // Tests that link the library's objects into their own executable name
    // the library file they stand for; an empty path removes the override.
    static void SetPathForTest(const std::string& path);
};
