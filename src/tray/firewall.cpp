/*
 * Decides whether the Windows Firewall lets this program receive inbound UDP, and adds or removes
 * the receiver's own allow rule. covers_wifi is the single test of whether a rule applies to the
 * program's traffic. firewall_check ORs the profile bits of the applying allow and block rules.
 * read_firewall first narrows the profiles to those that are both in force and guarded, and lists
 * rules only when some remain.
 */
#include "tray/firewall.h"

#include "tray/windows_path.h"

namespace korvel {
namespace {

bool covers_wifi(const FirewallRule& rule, std::string_view program) {
  // A rule limited to particular ports never counts, whether it allows or blocks.
  return rule.enabled && rule.direction == RuleDirection::In && !program.empty() &&
         same_windows_path(rule.program, program) && (rule.protocol == kProtocolUdp || rule.protocol == kProtocolAny) &&
         (rule.local_ports.empty() || rule.local_ports == "*");
}

}  // namespace

FirewallRule wifi_allow_rule(std::string_view program) {
  FirewallRule rule;
  rule.name = firewall_rule_name;
  rule.description = "Lets the phone and watch remotes reach Korvel over Wi-Fi.";
  rule.grouping = "Korvel";
  rule.program = program;
  rule.direction = RuleDirection::In;
  rule.action = RuleAction::Allow;
  rule.protocol = kProtocolUdp;
  rule.profiles = kAllProfiles;
  rule.enabled = true;
  return rule;
}

bool blocks_wifi(const FirewallRule& rule, std::string_view program) {
  return rule.action == RuleAction::Block && covers_wifi(rule, program);
}

FirewallCheck firewall_check(const std::vector<FirewallRule>& rules, uint32_t current_profiles,
                             std::string_view program) {
  // With no network there is no current profile: every profile must be open then.
  const uint32_t wanted = current_profiles != 0 ? current_profiles : kThreeProfiles;
  uint32_t allowed = 0;
  uint32_t blocked = 0;
  for (const FirewallRule& rule : rules) {
    if (!covers_wifi(rule, program)) continue;
    (rule.action == RuleAction::Allow ? allowed : blocked) |= rule.profiles;
  }
  // A block rule wins over an allow rule for the same traffic.
  return (allowed & ~blocked & wanted) == wanted ? FirewallCheck::Open : FirewallCheck::Closed;
}

FirewallCheck read_firewall(FirewallRules& store, std::string_view program) {
  auto current = store.current_profiles();
  auto guarded = store.guarded_profiles();
  if (!std::holds_alternative<uint32_t>(current) || !std::holds_alternative<uint32_t>(guarded)) {
    return FirewallCheck::Unknown;
  }
  const uint32_t in_force = std::get<uint32_t>(current) != 0 ? std::get<uint32_t>(current) : kThreeProfiles;
  // Where the firewall is off (another firewall took over, say) it lets everything in.
  const uint32_t wanted = in_force & std::get<uint32_t>(guarded);
  // For example, with current 2 but only domain guarded (1), wanted is 0 and the answer is Open
  // without reading any rules.
  if (wanted == 0) return FirewallCheck::Open;
  auto rules = store.list();
  if (!std::holds_alternative<std::vector<FirewallRule>>(rules)) return FirewallCheck::Unknown;
  return firewall_check(std::get<std::vector<FirewallRule>>(rules), wanted, program);
}

std::variant<FirewallAllowed, FirewallError> allow_through_firewall(FirewallRules& store, std::string_view program) {
  // A rule left by a copy elsewhere would name another path.
  if (auto failed = store.remove(firewall_rule_name)) return *failed;
  if (auto failed = store.add(wifi_allow_rule(program))) return *failed;
  const std::string path(program);
  auto disabled = store.disable([&path](const FirewallRule& rule) { return blocks_wifi(rule, path); });
  FirewallAllowed allowed;
  // A failure here does not fail the call, because the allow rule is already in place. The error
  // is reported in blocks_unchecked instead.
  if (auto* count = std::get_if<int>(&disabled)) {
    allowed.blocks_switched_off = *count;
  } else {
    allowed.blocks_unchecked = std::get<FirewallError>(disabled);
  }
  return allowed;
}

std::optional<FirewallError> remove_from_firewall(FirewallRules& store) { return store.remove(firewall_rule_name); }

}  // namespace korvel
