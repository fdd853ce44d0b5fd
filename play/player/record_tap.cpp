/*
 * Each call holds the one lock from start to end, so a block is never written while the file is
 * being closed or replaced.
 */
#include "record_tap.h"

#include <sys/stat.h>

#include <string>

bool RecordTap::Open(const char* hostPath) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_file.Close();
    return m_file.OpenHostPath(hostPath, File64::Mode::CreateWrite);
}

void RecordTap::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_file.Close();
}

void RecordTap::Write(const BYTE* pData, size_t nLen) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file.IsOpen())
        (void)m_file.Write(pData, nLen);
}
