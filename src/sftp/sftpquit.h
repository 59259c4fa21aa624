#pragma once

#include <functional>

// What quitting the application does to its SSH connections. Main thread.
namespace SFTPQuit {

// Watches the application's requests to quit (QCoreApplication::quit(): menu, key, tray)
// and answers each one with mayQuitNow().
void install();
// Cuts every SSH call under way and every later one, but lets an upload's commit that is
// out run to its answer (within its own limit). True when none is out: quit may go on
// now. Otherwise a window says what quit waits for, and quit() is called once the commits
// have ended.
bool mayQuitNow(const std::function<void()> &quit);
// After the event loop, once the windows are gone: cuts what is left and waits until
// every SSH thread has ended, so that what they were doing is cleaned up before the
// process ends.
void endThreads();

} // namespace SFTPQuit
