#include <string>
#include <vector>

#include "app/entry.h"
#include "base/log_output.h"
#include "app/options.h"
#include "app/startup.h"

namespace korvel {

int linux_entry(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  auto parsed = parse_options(arguments);
  if (auto* stop = std::get_if<OptionsStop>(&parsed)) return report_options_stop(*stop);
  RunOptions options = std::get<RunOptions>(parsed);
  if (!options.print) {
    // Linux has no desktop back end yet: only the print back end runs here.
    write_standard_error(
        "korvel: on Linux the receiver only runs with --print (it prints what it would do instead of moving the "
        "pointer). Try: korvel --print\n");
    return 2;
  }
  return run_receiver(options);
}

}  // namespace korvel
