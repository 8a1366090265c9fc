// The desktop back end on Linux: not in this build yet, so start-up prints instead.
#include "output/desktop_start.h"

namespace korvel {

std::unique_ptr<InputSink> make_desktop_sink(std::optional<double>) { return nullptr; }

bool gamepad_driver_present() { return false; }

}  // namespace korvel
