#include "tray/tray_start.h"

namespace korvel {

// The Linux receiver has no channel to its running copy: a second start only logs.
void ask_running_tray_to_welcome() {}

}  // namespace korvel
