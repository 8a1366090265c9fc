#include <exception>
#include <string>

#include "base/log_output.h"
#include "base/process.h"

namespace korvel {

void fatal_failure(std::string_view message) {
  std::string report = "Korvel stopped: ";
  report.append(message);
  report.push_back('\n');
  write_standard_error(report);
  // The terminate handler is the fatal-error hook once start-up has installed it.
  std::terminate();
}

}  // namespace korvel
