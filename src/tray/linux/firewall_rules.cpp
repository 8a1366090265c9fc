// Linux has no Windows Firewall to open: the desktop's own firewall is the user's to set.
#include "tray/firewall.h"

namespace korvel {

std::variant<std::unique_ptr<FirewallRules>, FirewallError> open_firewall_rules() {
  return FirewallError{"there is no Windows Firewall on Linux"};
}

std::optional<std::string> firewall_program() { return std::nullopt; }

}  // namespace korvel
