#pragma once
// The receiver's start-up sequence, after the command line has been read.
#include "app/options.h"

namespace korvel {

// Runs start-up and then the tray (which never returns), or, without a tray,
// waits for the engine tick thread. The exit status when it returns at all.
int run_receiver(const RunOptions& options);

}  // namespace korvel
