#pragma once
// What start-up asks of the big pointer and the cursor safety, implemented per platform.
#include <memory>

#include "pointer/pointer_shared.h"

namespace korvel {

// Cursor safety, run by start-up before the big pointer starts.
void reload_system_cursors();
void install_fatal_hook();
void install_console_handler();
// The cursor restore for every way out of the process; safe from any thread.
void restore_cursors_for_good();

// Starts the "pointer" thread and waits for its one-shot report: true when the
// overlay window exists.
bool start_big_pointer(std::shared_ptr<PointerShared> shared);

}  // namespace korvel
