/*
 * Hands choose_computer_name the COMPUTERNAME variable and the host name, each when available,
 * with "Linux PC" as the last choice.
 */
#include "net/computer_name.h"

#include <unistd.h>

#include <cstdlib>

namespace korvel {

std::string computer_name() {
  std::optional<std::string> variable;
  if (const char* value = std::getenv("COMPUTERNAME")) variable = value;
  std::optional<std::string> host;
  char buffer[256] = {};
  // One byte short of the zeroed buffer, so a name that gets cut still ends in a zero.
  if (::gethostname(buffer, sizeof buffer - 1) == 0) host = buffer;
  return choose_computer_name(variable, host, "Linux PC");
}

}  // namespace korvel
