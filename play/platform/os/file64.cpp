/*
 * Wraps a POSIX descriptor together with a position of its own. Reads and writes pass that
 * position to pread and pwrite, so the kernel's file offset plays no part, and Seek merely stores
 * a number. Calls broken off by a signal are repeated, except close; the other failures come back
 * as false or -1.
 */
#include "file64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string File64::NativePath(const char* hostPath) {
    std::string path = hostPath ? hostPath : "";
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

void File64::CreateParentFolders(const char* hostPath) {
    const std::string path = NativePath(hostPath);
    // Starts at 1 so that a leading '/' is not taken for a folder: "a\b\c.txt" makes "a", then
    // "a/b", parents first, and leaves the file name alone.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    }
}

bool File64::Open(const std::string& path, Mode mode) {
    // The old file is closed first, so a failed Open leaves the object closed.
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
    // A reader never waits in open: a FIFO without writer or a device could
    // block it for good, so the kind of file is checked before anything else.
    case Mode::Read:
        flags |= O_RDONLY | O_NONBLOCK;
        break;
    case Mode::CreateWrite:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case Mode::ReadWrite:
        flags |= O_RDWR | O_CREAT;
        break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool usable = fstat(fd, &st) == 0 && (mode == Mode::Read ? S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode));
    // O_NONBLOCK was needed just for the open; it is cleared once the file is known to be regular.
    if (!usable || (mode == Mode::Read && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_pos = 0;
    return true;
}

bool File64::OpenHostPath(const char* hostPath, Mode mode) {
    if (!hostPath || !*hostPath)
        return false;
    return Open(NativePath(hostPath), mode);
}

void File64::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting the descriptor makes a second Close, such as the destructor's, harmless: the
    // system may have given the number to another file by then.
    m_fd = -1;
    m_pos = 0;
}

int64_t File64::ReadAt(int64_t pos, void* buf, size_t len) const {
    if (m_fd < 0 || pos < 0)
        return -1;
    ssize_t n;
    do {
        n = ::pread(m_fd, buf, len, pos);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t File64::Read(void* buf, size_t len) {
    int64_t n = ReadAt(m_pos, buf, len);
    // A short read moves on by what arrived; the end of the file and errors leave the position
    // alone, so a later call retries there.
    if (n > 0)
        m_pos += n;
    return n;
}

bool File64::Write(const void* buf, size_t len) {
    if (m_fd < 0)
        return false;
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = ::pwrite(m_fd, p, len, m_pos);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop might never end. Parts already written stay in
        // the file and the position stands after them.
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
        m_pos += n;
    }
    return true;
}

bool File64::Seek(int64_t pos) {
    if (m_fd < 0 || pos < 0)
        return false;
    // The size is not checked: a position past the end reads 0 bytes, and a write there extends
    // the file.
    m_pos = pos;
    return true;
}

bool File64::Truncate(int64_t size) {
    if (m_fd < 0 || size < 0)
        return false;
    int r;
    do {
        r = ::ftruncate(m_fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

int64_t File64::Size() const {
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}
