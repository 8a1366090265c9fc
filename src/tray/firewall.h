#pragma once
// The Windows Firewall rule that lets Wi-Fi remotes in: reading whether the
// firewall lets this program receive UDP, and adding or removing the rule.
// The rule store is a seam; Windows reaches it through the firewall's COM
// interface, tests through a fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel {

inline constexpr int kProtocolUdp = 17;
inline constexpr int kProtocolAny = 256;
// The network profiles (domain, private, public) as the firewall numbers them.
inline constexpr uint32_t kProfileDomain = 1;
inline constexpr uint32_t kProfilePrivate = 2;
inline constexpr uint32_t kProfilePublic = 4;
inline constexpr uint32_t kThreeProfiles = kProfileDomain | kProfilePrivate | kProfilePublic;
inline constexpr uint32_t kAllProfiles = 0x7FFFFFFF;

enum class RuleDirection { In = 1, Out = 2 };
enum class RuleAction { Block = 0, Allow = 1 };

struct FirewallRule {
  std::string name;
  std::string description;
  std::string grouping;
  std::string program;      // full path, environment variables expanded; empty: any program
  std::string local_ports;  // empty or "*": any
  RuleDirection direction = RuleDirection::In;
  RuleAction action = RuleAction::Allow;
  int protocol = kProtocolAny;
  uint32_t profiles = kAllProfiles;
  bool enabled = true;
  friend bool operator==(const FirewallRule&, const FirewallRule&) = default;
};

struct FirewallError {
  std::string text;
};

class FirewallRules {
 public:
  virtual ~FirewallRules() = default;
  virtual std::variant<std::vector<FirewallRule>, FirewallError> list() = 0;
  // The profiles of the networks the computer is on now.
  virtual std::variant<uint32_t, FirewallError> current_profiles() = 0;
  // The profiles on which the firewall is on.
  virtual std::variant<uint32_t, FirewallError> guarded_profiles() = 0;
  virtual std::optional<FirewallError> add(const FirewallRule& rule) = 0;
  // Removes every rule of that name; none being there is no error.
  virtual std::optional<FirewallError> remove(std::string_view name) = 0;
  // Switches off every enabled rule for which `which` is true; how many.
  virtual std::variant<int, FirewallError> disable(const std::function<bool(const FirewallRule&)>& which) = 0;
};

// The name of the receiver's own rule.
inline constexpr std::string_view firewall_rule_name = "Korvel (Wi-Fi remotes)";

// Open: every current profile lets this program receive UDP (an allow rule
// covers it and no block rule does, or the firewall is off on it). Unknown:
// the rules couldn't be read.
enum class FirewallCheck { Open, Closed, Unknown };

// The inbound UDP allow rule for `program` on all profiles and any port.
FirewallRule wifi_allow_rule(std::string_view program);
// An enabled inbound block rule for `program` covering UDP on any port, as
// Windows makes when its prompt is cancelled or never shown.
bool blocks_wifi(const FirewallRule& rule, std::string_view program);

FirewallCheck firewall_check(const std::vector<FirewallRule>& rules, uint32_t current_profiles,
                             std::string_view program);
FirewallCheck read_firewall(FirewallRules& rules, std::string_view program);

struct FirewallAllowed {
  int blocks_switched_off = 0;
  std::optional<FirewallError> blocks_unchecked;  // the block rules couldn't be looked at
};
// Replaces the receiver's rule with a fresh one for `program`, then switches off
// the block rules for it, which would otherwise win over the allow rule. An
// error only when the receiver's rule isn't in place.
std::variant<FirewallAllowed, FirewallError> allow_through_firewall(FirewallRules& rules, std::string_view program);
// Removes the receiver's rule.
std::optional<FirewallError> remove_from_firewall(FirewallRules& rules);

// Platform: the firewall's rule store and the program's own path.
std::variant<std::unique_ptr<FirewallRules>, FirewallError> open_firewall_rules();
std::optional<std::string> firewall_program();

}  // namespace korvel
