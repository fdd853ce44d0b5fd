#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file with 64-bit sizes and positions. Reads use pread at the file's own
// position, so a file that grows while it is read is followed.
class File64 {
public:
    enum class Mode { Read, CreateWrite, ReadWrite };

    File64() = default;
    ~File64() { Close(); }
    File64(const File64&) = delete;
    File64& operator=(const File64&) = delete;

    // Host paths: both '\' and '/' separate folders.
    static std::string NativePath(const char* hostPath);
    // Creates every folder named before a separator of a host path; existing
    // folders and failures are ignored, as the file's own creation reports
    // what matters.
    static void CreateParentFolders(const char* hostPath);

    // Read opens regular files only, and never blocks (a FIFO or a device is
    // refused at once); the write modes refuse folders.
    bool Open(const std::string& path, Mode mode);
    bool OpenHostPath(const char* hostPath, Mode mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes read at the current position (which advances), 0 at the end, -1 on error.
    int64_t Read(void* buf, size_t len);
    int64_t ReadAt(int64_t pos, void* buf, size_t len) const;
    // True when all len bytes were written.
    bool Write(const void* buf, size_t len);
    bool Seek(int64_t pos);
    // Cuts the file (or extends it with zeros) to size bytes.
    bool Truncate(int64_t size);
    int64_t Tell() const { return m_pos; }
    // Current size on disk, -1 on error.
    int64_t Size() const;
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    int64_t m_pos = 0;
};
