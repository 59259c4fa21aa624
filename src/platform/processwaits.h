#pragma once

#include "platform/backgroundwork.h"

#include <functional>

// Threads that wait for programs the user started (commands, file-type actions), which may
// run for hours: each wait takes a thread of a pool of its own, never one of the shared
// pool's few. None of them outlives the application object: as it is destroyed, every
// token is cancelled and the threads are joined first. A wait reads its token (the
// program's wait gives up on it) and then touches nothing of the application; the program
// it waited for runs on. Start on the main thread.
namespace ProcessWaits {

void start(std::function<void(const CancelToken &)> work);

} // namespace ProcessWaits
