// The window program's background threads: the download worker, the reading
// of a YouTube page's quality list and the update check. Each runs detached;
// nobody waits for it, and the process may end while it runs.
#pragma once

#include <functional>

namespace tarnix {

// What every background thread runs first (the crash reporter's preparation
// of the thread in the program; nothing by default). Set once at start,
// before any background thread exists.
void SetThreadPreparation(std::function<void()> prepare);

// Starts `work` on a detached thread of its own, after the preparation.
// False when no thread could be started; `work` then never runs.
bool StartDetachedThread(std::function<void()> work);

} // namespace tarnix
