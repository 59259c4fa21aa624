#pragma once

#include "platform/backgroundwork.h"

#include <functional>

// Threads that wait for programs the user started (commands, file-type actions), which may
// run for hours: each wait takes a thread of a pool of its own, never one of the shared
// pool's few. As the application object is destroyed every token is cancelled, and the
// end waits for the waits to let go (they look at their token every tick) only until the
// deadline of ProcessEnd. A wait reads its token (the program's wait gives up on it) and
// then touches nothing of the application; the program it waited for runs on. Start on
// the main thread.
namespace ProcessWaits {

// 0, or the error that kept a thread from being made (work is dropped unrun).
int start(std::function<void(const CancelToken &)> work);

} // namespace ProcessWaits
