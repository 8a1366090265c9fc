#pragma once
// Shell calls (ShellExecute and friends) on a thread of their own that joins a
// single-threaded apartment, as shell extensions require; the tray's thread
// may be in the multithreaded one (the Bluetooth channel puts it there).
#include <functional>

namespace korvel {

// Starts the thread and returns at once; false when no thread could be started.
bool run_in_shell_apartment(std::function<void()> job);

}  // namespace korvel
