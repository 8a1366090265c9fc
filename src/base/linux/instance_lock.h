#pragma once
// The Linux single-instance marker's file, shared by the guard and the log set-up.
#include <string>

namespace korvel {

// korvel.lock in $XDG_RUNTIME_DIR, else korvel-<uid>.lock in the temporary folder.
std::string instance_lock_path();

// Whether another process holds the marker now (a receiver runs in this session).
bool receiver_running();

}  // namespace korvel
