#pragma once

#include <functional>

// What quitting the application does to its SSH connections. Main thread.
namespace SFTPQuit {

// Watches the application's requests to quit (QCoreApplication::quit(): menu, key, tray)
// and answers each one with mayQuitNow().
void install();
// True when no upload's commit is out: quit may go on now (endThreads() cuts the rest).
// Otherwise cuts every other SSH call under way and every later one, lets the commits run
// to their answers (within their own limit), shows a window that says what quit waits
// for, and calls quit() once the commits have ended.
bool mayQuitNow(const std::function<void()> &quit);
// After the event loop, once the windows are gone: cuts what is left and waits for every
// SSH thread to end, so that what they were doing is cleaned up (a download's temporary
// removed), until the deadline of ProcessEnd: a thread held by a local file on a medium
// that stopped answering is left, with what it was doing.
void endThreads();

} // namespace SFTPQuit
