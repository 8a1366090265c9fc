// The big pointer on Linux: not in this build yet, so it reports "not ready".
#include "pointer/pointer_start.h"

namespace korvel {

void reload_system_cursors() {}
void install_fatal_hook() {}
void install_console_handler() {}
void restore_cursors_for_good() {}

bool start_big_pointer(std::shared_ptr<PointerShared>) { return false; }

}  // namespace korvel
