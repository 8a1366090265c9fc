/*
 * Tests the firewall helpers against an in-memory rule store: the shape of the program's own allow
 * rule, firewall_check judging rules against the current profiles, read_firewall turning store
 * queries into Open, Closed or Unknown, and allow_through_firewall and remove_from_firewall
 * editing the store. FakeRules logs list, add, remove and disable in call order, so tests can
 * assert which steps ran and in what sequence.
 */
#include "tray/firewall.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel {
namespace {

// The rule matching accepts this path in other letter case and with forward slashes.
constexpr std::string_view program = R"(C:\Users\Ann\AppData\Local\Programs\Korvel\korvel.exe)";

// A rule store in memory, with a failure to hand out per operation.
struct FakeRules final : FirewallRules {
  std::vector<FirewallRule> rules;
  uint32_t profiles = kProfilePublic;
  uint32_t guarded = kThreeProfiles;  // the firewall is on everywhere
  // A set error makes that one operation fail without touching the rules; the two profile queries
  // fail the same way but are not logged in calls.
  std::optional<FirewallError> list_fails, profiles_fail, guarded_fail, add_fails, remove_fails, disable_fails;
  std::vector<std::string> calls;

  std::variant<std::vector<FirewallRule>, FirewallError> list() override {
    calls.push_back("list");
    if (list_fails) return *list_fails;
    return rules;
  }
  std::variant<uint32_t, FirewallError> current_profiles() override {
    if (profiles_fail) return *profiles_fail;
    return profiles;
  }
  std::variant<uint32_t, FirewallError> guarded_profiles() override {
    if (guarded_fail) return *guarded_fail;
    return guarded;
  }
  std::optional<FirewallError> add(const FirewallRule& rule) override {
    calls.push_back("add");
    if (add_fails) return add_fails;
    rules.push_back(rule);
    return std::nullopt;
  }
  std::optional<FirewallError> remove(std::string_view name) override {
    calls.push_back("remove " + std::string(name));
    if (remove_fails) return remove_fails;
    // Every rule with the name is dropped, so duplicates of the own rule go together.
    std::erase_if(rules, [&](const FirewallRule& r) { return r.name == name; });
    return std::nullopt;
  }
  // Only rules it actually switches off are counted; an already disabled match adds nothing.
  std::variant<int, FirewallError> disable(const std::function<bool(const FirewallRule&)>& which) override {
    calls.push_back("disable");
    if (disable_fails) return *disable_fails;
    int n = 0;
    for (FirewallRule& r : rules) {
      if (r.enabled && which(r)) {
        r.enabled = false;
        ++n;
      }
    }
    return n;
  }
};

// What Windows makes for a program when its prompt is cancelled or never shown.
FirewallRule prompt_rule(RuleAction action, uint32_t profiles, int protocol = kProtocolUdp) {
  // Its ports are "*", which the check treats as all ports, unlike the "80" of one_port; protocol
  // defaults to UDP.
  FirewallRule rule;
  rule.name = "korvel.exe";
  rule.program = program;
  rule.local_ports = "*";
  rule.action = action;
  rule.protocol = protocol;
  rule.profiles = profiles;
  return rule;
}

TEST(Firewall, TheAllowRuleIsInboundUdpForTheProgramOnAllProfiles) {
  const FirewallRule rule = wifi_allow_rule(program);
  EXPECT_EQ(rule.name, firewall_rule_name);
  EXPECT_EQ(rule.program, program);
  EXPECT_EQ(rule.direction, RuleDirection::In);
  EXPECT_EQ(rule.action, RuleAction::Allow);
  EXPECT_EQ(rule.protocol, 17);
  EXPECT_EQ(rule.profiles, 0x7FFFFFFFu);
  EXPECT_TRUE(rule.enabled);
  EXPECT_EQ(rule.local_ports, "");  // any port: the system may pick another one
  EXPECT_EQ(firewall_check({rule}, kThreeProfiles, program), FirewallCheck::Open);
}

TEST(Firewall, CheckOfTheRulesForTheCurrentProfiles) {
  const FirewallRule private_only = prompt_rule(RuleAction::Allow, kProfilePrivate);
  FirewallRule other_program = wifi_allow_rule(R"(C:\Old\korvel.exe)");
  FirewallRule disabled = wifi_allow_rule(program);
  disabled.enabled = false;
  FirewallRule outbound = wifi_allow_rule(program);
  outbound.direction = RuleDirection::Out;
  FirewallRule one_port = wifi_allow_rule(program);
  one_port.local_ports = "80";
  FirewallRule other_case = wifi_allow_rule(R"(c:/users/ann/appdata/local/programs/korvel/KORVEL.EXE)");
  struct Case {
    const char* what;
    std::vector<FirewallRule> rules;
    uint32_t profiles;
    FirewallCheck expected;
  };
  // Rules for a profile combine: an allow counts only if enabled, inbound, for this program, UDP
  // or any protocol and on all ports, every current profile needs such a rule, and a block rule on
  // any current profile closes it regardless.
  const Case cases[] = {
      {"no rule", {}, kProfilePublic, FirewallCheck::Closed},
      {"private only, on a public network", {private_only}, kProfilePublic, FirewallCheck::Closed},
      {"private only, on a private network", {private_only}, kProfilePrivate, FirewallCheck::Open},
      {"private only, on a private and a public network", {private_only}, kProfilePrivate | kProfilePublic,
       FirewallCheck::Closed},
      {"private only, no network at all", {private_only}, 0, FirewallCheck::Closed},
      {"TCP only", {prompt_rule(RuleAction::Allow, kAllProfiles, 6)}, kProfilePublic, FirewallCheck::Closed},
      {"any protocol", {prompt_rule(RuleAction::Allow, kAllProfiles, kProtocolAny)}, kProfilePublic,
       FirewallCheck::Open},
      {"another program", {other_program}, kProfilePublic, FirewallCheck::Closed},
      {"path in other case and slashes", {other_case}, kProfilePublic, FirewallCheck::Open},
      {"disabled", {disabled}, kProfilePublic, FirewallCheck::Closed},
      {"outbound", {outbound}, kProfilePublic, FirewallCheck::Closed},
      {"one port only", {one_port}, kProfilePublic, FirewallCheck::Closed},
      {"allowed, but blocked on the current profile",
       {wifi_allow_rule(program), prompt_rule(RuleAction::Block, kProfilePublic)}, kProfilePublic,
       FirewallCheck::Closed},
      {"allowed, blocked on another profile",
       {wifi_allow_rule(program), prompt_rule(RuleAction::Block, kProfilePublic)}, kProfilePrivate,
       FirewallCheck::Open},
      {"two allow rules that cover both networks",
       {private_only, prompt_rule(RuleAction::Allow, kProfilePublic)}, kProfilePrivate | kProfilePublic,
       FirewallCheck::Open},
  };
  for (const Case& c : cases) EXPECT_EQ(firewall_check(c.rules, c.profiles, program), c.expected) << c.what;
}

// A failure in any of the three store queries gives Unknown rather than a guess of Closed.
TEST(Firewall, ReadIsUnknownWhenTheStoreFails) {
  FakeRules store;
  store.rules = {wifi_allow_rule(program)};
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Open);
  store.rules.clear();
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Closed);
  store.list_fails = FirewallError{"E_NOTIMPL"};
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Unknown);
  store.list_fails.reset();
  store.profiles_fail = FirewallError{"E_NOTIMPL"};
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Unknown);
  store.profiles_fail.reset();
  store.guarded_fail = FirewallError{"E_NOTIMPL"};
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Unknown);
}

// Only current profiles where the firewall is on need a rule. At 726 public is current and guarded
// but uncovered, so Closed; at 728 public is unguarded, leaving private, which the rule covers, so
// Open.
TEST(Firewall, ProfilesWhereTheFirewallIsOffNeedNoRule) {
  FakeRules store;
  store.rules = {prompt_rule(RuleAction::Allow, kProfilePrivate)};
  store.profiles = kProfilePrivate | kProfilePublic;
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Closed);
  store.guarded = kProfileDomain | kProfilePrivate;  // off on public networks
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Open);
  store.rules.clear();
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Closed);
  store.guarded = 0;  // off everywhere
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Open);
  // With no current profile all three count, and the guarded public one has no rule, so Closed.
  store.profiles = 0;  // no network: all three profiles count
  store.guarded = kProfilePublic;
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Closed);
}

TEST(Firewall, AllowReplacesTheOwnRuleAndSwitchesOffBlockRulesForTheProgram) {
  FakeRules store;
  FirewallRule old_copy = wifi_allow_rule(R"(C:\Old\korvel.exe)");
  FirewallRule block_elsewhere = prompt_rule(RuleAction::Block, kProfilePublic);
  block_elsewhere.program = R"(C:\Other\tool.exe)";
  FirewallRule block_tcp = prompt_rule(RuleAction::Block, kProfilePublic, 6);
  store.rules = {old_copy, prompt_rule(RuleAction::Block, kProfilePublic), block_elsewhere, block_tcp};
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Closed);
  store.calls.clear();

  // The old copy's rule shares the own rule's name and goes first; of the three block rules only
  // the UDP one for this program is switched off, hence one.
  auto result = allow_through_firewall(store, program);
  ASSERT_TRUE(std::holds_alternative<FirewallAllowed>(result));
  EXPECT_EQ(std::get<FirewallAllowed>(result).blocks_switched_off, 1);
  EXPECT_FALSE(std::get<FirewallAllowed>(result).blocks_unchecked);
  // Remove comes before add so the name is never held by two rules at once.
  EXPECT_EQ(store.calls, (std::vector<std::string>{"remove Korvel (Wi-Fi remotes)", "add", "disable"}));
  EXPECT_EQ(std::count_if(store.rules.begin(), store.rules.end(),
                          [](const FirewallRule& r) { return r.name == firewall_rule_name; }),
            1);
  EXPECT_EQ(store.rules.back(), wifi_allow_rule(program));
  EXPECT_TRUE(block_elsewhere.enabled && store.rules[1].enabled) << "another program's rule stays";
  // After the old copy's removal and the append, index 1 holds block_elsewhere's copy and index 2
  // the TCP block.
  EXPECT_TRUE(store.rules[2].enabled) << "a TCP block rule stays";
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Open);

  // An empty result means success; the check goes back to Closed because the switched-off block
  // rule stays off while the allow rule is gone.
  ASSERT_FALSE(remove_from_firewall(store));
  EXPECT_EQ(read_firewall(store, program), FirewallCheck::Closed);
}

TEST(Firewall, AllowFailsOnlyWhenTheOwnRuleIsNotInPlace) {
  FakeRules refused;
  refused.add_fails = FirewallError{"Access is denied. (0x80070005)"};
  auto result = allow_through_firewall(refused, program);
  ASSERT_TRUE(std::holds_alternative<FirewallError>(result));
  // The store's error text is handed through unchanged.
  EXPECT_EQ(std::get<FirewallError>(result).text, "Access is denied. (0x80070005)");

  FakeRules cannot_remove;
  cannot_remove.remove_fails = FirewallError{"denied"};
  EXPECT_TRUE(std::holds_alternative<FirewallError>(allow_through_firewall(cannot_remove, program)));
  EXPECT_EQ(cannot_remove.calls.size(), 1u) << "nothing is added next to a rule that can't be replaced";

  // The rule is there even when the block rules can't be looked at (the caller records it).
  FakeRules no_listing;
  // Disabling is the last step, so its failure leaves the allow rule added and is reported beside
  // success in blocks_unchecked.
  no_listing.disable_fails = FirewallError{"E_NOTIMPL"};
  result = allow_through_firewall(no_listing, program);
  ASSERT_TRUE(std::holds_alternative<FirewallAllowed>(result));
  EXPECT_EQ(std::get<FirewallAllowed>(result).blocks_unchecked->text, "E_NOTIMPL");
  // The store started empty, so the new allow rule is all it holds.
  EXPECT_EQ(no_listing.rules, std::vector<FirewallRule>{wifi_allow_rule(program)});
}

}  // namespace
}  // namespace korvel
