#include <csignal>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/options.h"
#include "app/startup.h"

namespace korvel {

int linux_entry(int argc, char** argv) {
  // A log line written after the reader of standard output has gone is dropped
  // (the write fails with EPIPE); the default action would end the receiver.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  auto parsed = parse_options(arguments);
  if (auto* stop = std::get_if<OptionsStop>(&parsed)) return report_options_stop(*stop);
  RunOptions options = std::get<RunOptions>(parsed);
  return run_receiver(options);
}

}  // namespace korvel
