#pragma once

// What a port reports to its host beyond the callbacks the outputs fire.

// The play thread reached the end of the file: posts the file-end message
// (wParam and lParam the port) when its target is enabled, and starts a
// file-end thread when the file-end callback is set. Never waits.
void ReportFileEnd(int nPort);

// The picture size changed: posts the encoding-change message (0, 0) when
// its target is enabled, then fires the encoding-change callback when set.
void ReportEncodingChange(int nPort);

// Starts a short thread that fires the port's file-end callback once;
// nobody waits for it, but unloading does. False when none was started.
bool StartFileEndThread(int nPort);
