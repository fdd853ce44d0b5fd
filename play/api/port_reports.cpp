/*
 * Tells the host of a port's events, first by window message and then by callback. The two are
 * independent: a missing target or a failed post does not hold back the callback.
 */
#include "port_reports.h"

#include "callback_set.h"
#include "globals.h"

void ReportFileEnd(int nPort) {
    if (!PortManager::ValidPort(nPort))
        return;
    if (auto target = g_portManager.port[nPort].fileEndMsg.Get())
        (void)target->Post(static_cast<WPARAM>(nPort), static_cast<LPARAM>(nPort));
    auto callbacks = g_portManager.port[nPort].callbacks.Get();
    // The callback gets its own thread, so the reporting thread does not wait for the host's code.
    if (callbacks && callbacks->IsSet(CallBackSet::kFileEnd))
        StartFileEndThread(nPort);
}

void ReportEncodingChange(int nPort) {
    if (!PortManager::ValidPort(nPort))
        return;
    if (auto target = g_portManager.port[nPort].encChangeMsg.Get())
        (void)target->Post(0, 0);
    auto callbacks = g_portManager.port[nPort].callbacks.Get();
    // Unlike the file-end callback, this one is invoked directly on the reporting thread.
    if (callbacks && callbacks->IsSet(CallBackSet::kEncTypeChange))
        callbacks->InvokeEncTypeChangeCallBack();
}

bool StartFileEndThread(int nPort) {
    return PortManager::ValidPort(nPort) && g_portManager.fileEndThreads.Start(nPort);
}
