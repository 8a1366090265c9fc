#pragma once
// The firewall change asked for on the command line, run instead of the receiver.
#include "app/options.h"

namespace korvel {

// Sets up the log (as a run would), makes the change and logs what happened;
// the exit status: 0 done, 1 failed.
int change_firewall(FirewallChange change, bool background);

}  // namespace korvel
