#include "base/log_setup.h"

namespace korvel {

// On Linux the log stays on standard output, with or without --background.
void setup_log_output(bool) {}

std::string log_path() { return {}; }

bool is_packaged() { return false; }

}  // namespace korvel
