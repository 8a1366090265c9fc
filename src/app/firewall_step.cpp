/*
 * Runs a single firewall change in place of the receiver. change_firewall sets up logging, opens
 * the firewall rules and checks that Allow knows the program's path, then hands the rest to apply,
 * which logs what succeeded. A failure from opening, from the missing path or from apply ends in
 * one log line: a per-change prefix and the error's text, with exit status 1.
 */
#include "app/firewall_step.h"

#include <memory>
#include <string>

#include "base/log.h"
#include "base/log_setup.h"
#include "tray/firewall.h"

namespace korvel {
namespace {

// Remove needs no program path. Allow also logs how many blocking rules it switched off, and why
// it couldn't look for them; neither counts as a failure.
std::optional<FirewallError> apply(FirewallChange change, FirewallRules& rules, const std::string& program) {
  if (change == FirewallChange::Remove) {
    if (auto failed = remove_from_firewall(rules)) return failed;
    log_line("Firewall: Korvel's rule is removed.");
    return std::nullopt;
  }
  auto allowed = allow_through_firewall(rules, program);
  if (auto* failed = std::get_if<FirewallError>(&allowed)) return *failed;
  const auto& done = std::get<FirewallAllowed>(allowed);
  log_line("Firewall: Wi-Fi remotes can reach " + program + " (inbound UDP allowed on all network profiles).");
  if (done.blocks_switched_off > 0) {
    log_line("Firewall: switched off " + std::to_string(done.blocks_switched_off) + " rule(s) that blocked it.");
  }
  if (done.blocks_unchecked) {
    log_line("Firewall: can't look for rules that block it (" + done.blocks_unchecked->text + ").");
  }
  return std::nullopt;
}

}  // namespace

int change_firewall(FirewallChange change, bool background) {
  setup_log_output(background);
  const char* failure = change == FirewallChange::Allow ? "Firewall: can't let Wi-Fi remotes in ("
                                                        : "Firewall: can't remove Korvel's rule (";
  const std::optional<std::string> program = firewall_program();
  auto opened = open_firewall_rules();
  std::optional<FirewallError> failed;
  if (auto* error = std::get_if<FirewallError>(&opened)) {
    failed = *error;
  } else if (change == FirewallChange::Allow && !program) {
    failed = FirewallError{"the program's own path is unknown"};
  } else {
    // Remove gets an empty path when none is known, since apply ignores the path on that branch.
    failed = apply(change, *std::get<std::unique_ptr<FirewallRules>>(opened), program.value_or(""));
  }
  if (!failed) return 0;
  log_line(failure + failed->text + ").");
  return 1;
}

}  // namespace korvel
