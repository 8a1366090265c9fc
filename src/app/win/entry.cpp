/*
 * Reads the process's whole command line as UTF-16 and parses it. It then either reports a stop
 * (help or an error) or runs the receiver.
 */
#include <windows.h>

#include <string_view>

#include "app/entry.h"
#include "app/options.h"
#include "app/startup.h"

namespace korvel {

int windows_entry() {
  const auto* line = reinterpret_cast<const char16_t*>(GetCommandLineW());
  auto parsed = parse_command_line(std::u16string_view(line));
  if (auto* stop = std::get_if<OptionsStop>(&parsed)) return report_options_stop(*stop);
  return run_receiver(std::get<RunOptions>(parsed));
}

}  // namespace korvel
