#pragma once
// The Linux single-instance marker's file, shared by the guard and the log set-up.
#include <string>

namespace korvel {

// korvel.lock in $XDG_RUNTIME_DIR when that is the user's own folder, else in the
// state folder (never in a folder that other users can write to).
std::string instance_lock_path();

// Whether another process holds the marker now (a receiver runs in this session).
bool receiver_running();

}  // namespace korvel
