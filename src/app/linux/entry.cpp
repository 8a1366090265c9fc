#include <X11/Xlib.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/options.h"
#include "app/startup.h"

namespace korvel {

int linux_entry(int argc, char** argv) {
  // Several threads use Xlib, each on a connection of its own; libX11 before 1.8
  // needs this before any other Xlib call.
  XInitThreads();
  // A log line written after the reader of standard output has gone is dropped
  // (the write fails with EPIPE); the default action would end the receiver.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  auto parsed = parse_options(arguments);
  if (auto* stop = std::get_if<OptionsStop>(&parsed)) return report_options_stop(*stop);
  // Every local user can read /proc/<pid>/cmdline: the key given there is blanked
  // in place now that it is read.
  for (size_t at : key_value_positions(arguments)) std::memset(argv[at + 1], 'x', std::strlen(argv[at + 1]));
  RunOptions options = std::get<RunOptions>(parsed);
  return run_receiver(options);
}

}  // namespace korvel
