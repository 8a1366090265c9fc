// The firewall's rule store through its COM interface (INetFwPolicy2). Reading
// needs no elevation; adding, removing and switching off rules do.
#include <windows.h>
#include <ole2.h>
#include <netfw.h>

#include <memory>

#include "base/win/com_ref.h"
#include "base/win/error_text.h"
#include "base/win/wide_text.h"
#include "ble/winrt_error.h"
#include "tray/firewall.h"
#include "tray/win/firewall_com.h"
#include "tray/win/own_path.h"

namespace korvel {
namespace {

// The message is `what`, a colon, then the HRESULT described by winrt_error_text together with the
// system's text for it.
FirewallError com_error(std::string_view what, HRESULT hr) {
  return FirewallError{std::string(what) + ": " + winrt_error_text(static_cast<uint32_t>(hr), system_message(hr))};
}

// Owns one BSTR: it is freed on destruction and before each put(), so a single Bstr can be reused
// across several getters. Copying is deleted so the string is never freed twice.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : text_(SysAllocString(wide_from_utf8(utf8).c_str())) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }
  BSTR get() const { return text_; }
  // Frees the current string and hands out the emptied slot as an out-parameter; whatever the
  // callee allocates is then owned here.
  BSTR* put() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  // Uses SysStringLen rather than a NUL search, so the whole stored length is converted; a null
  // BSTR gives an empty string.
  std::string utf8() const { return text_ ? utf8_from_wide(std::wstring_view(text_, SysStringLen(text_))) : ""; }

 private:
  BSTR text_ = nullptr;
};

// Rules may name their program through environment variables (%ProgramFiles%).
std::string expanded(const Bstr& path) {
  if (path.get() == nullptr) return {};
  // Called with no buffer, it returns the needed length in characters including the terminating
  // NUL; 0 means failure.
  const DWORD n = ExpandEnvironmentStringsW(path.get(), nullptr, 0);
  std::wstring out(n, L'\0');
  // On failure, or when the second call's count differs from the first, the path is returned as
  // stored, unexpanded.
  if (n == 0 || ExpandEnvironmentStringsW(path.get(), out.data(), n) != n) return path.utf8();
  // Drops the NUL the count includes: an expansion of 20 characters gives n = 21, resized to 20.
  out.resize(n - 1);
  return utf8_from_wide(out);
}

// The rule store behind FirewallRules. It holds the policy object and, when open_firewall_rules
// joined an apartment for it, leaves that apartment when destroyed.
class ComFirewallRules final : public FirewallRules {
 public:
  ComFirewallRules(bool leave_apartment, ComRef<INetFwPolicy2> policy)
      : leave_apartment_(leave_apartment), policy_(std::move(policy)) {}
  ComFirewallRules(const ComFirewallRules&) = delete;
  ComFirewallRules& operator=(const ComFirewallRules&) = delete;
  ~ComFirewallRules() override {
    // The policy is released explicitly so the COM object goes before CoUninitialize, not
    // afterwards in the member's own destructor.
    policy_ = ComRef<INetFwPolicy2>();
    if (leave_apartment_) CoUninitialize();
  }

  std::variant<std::vector<FirewallRule>, FirewallError> list() override {
    std::vector<FirewallRule> rules;
    // If the rules can't be reached or enumerated, whatever was gathered is dropped and only the
    // error is returned.
    if (auto failed = each_rule([&rules](INetFwRule* rule) { rules.push_back(read_rule(rule)); })) return *failed;
    return rules;
  }

  std::variant<uint32_t, FirewallError> current_profiles() override {
    LONG profiles = 0;
    const HRESULT hr = policy_->get_CurrentProfileTypes(&profiles);
    if (FAILED(hr)) return com_error("can't read the network profiles", hr);
    return static_cast<uint32_t>(profiles);
  }

  std::variant<uint32_t, FirewallError> guarded_profiles() override {
    uint32_t guarded = 0;
    // Each profile is asked separately and the first failure ends the call; a firewall on for
    // private and public only gives kProfilePrivate | kProfilePublic.
    for (uint32_t profile : {kProfileDomain, kProfilePrivate, kProfilePublic}) {
      VARIANT_BOOL on = VARIANT_FALSE;
      const HRESULT hr = policy_->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(profile), &on);
      if (FAILED(hr)) return com_error("can't read whether the firewall is on", hr);
      if (on != VARIANT_FALSE) guarded |= profile;
    }
    return guarded;
  }

  std::optional<FirewallError> add(const FirewallRule& rule) override {
    ComRef<INetFwRules> rules;
    HRESULT hr = policy_->get_Rules(rules.put());
    if (FAILED(hr)) return com_error("can't reach the rules", hr);
    ComRef<INetFwRule> com;
    // A new in-process rule object is filled completely before Add, so a field that fails to set
    // never reaches the store.
    hr = CoCreateInstance(__uuidof(NetFwRule), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwRule), com.put_void());
    if (FAILED(hr)) return com_error("can't make a rule", hr);
    hr = fill_rule(com.get(), rule);
    if (FAILED(hr)) return com_error("can't fill in the rule", hr);
    hr = rules->Add(com.get());
    if (FAILED(hr)) return com_error("can't add the rule", hr);
    return std::nullopt;
  }

  std::optional<FirewallError> remove(std::string_view name) override {
    ComRef<INetFwRules> rules;
    HRESULT hr = policy_->get_Rules(rules.put());
    if (FAILED(hr)) return com_error("can't reach the rules", hr);
    const Bstr wide_name(name);
    // Remove takes one rule of the name at a time; the bound only guards against a store that never empties.
    for (int i = 0; i < 64; ++i) {
      ComRef<INetFwRule> found;
      // Item failing means no rule of that name is left, which ends the call as success; a name
      // never present succeeds at once.
      if (FAILED(rules->Item(wide_name.get(), found.put()))) return std::nullopt;
      hr = rules->Remove(wide_name.get());
      if (FAILED(hr)) return com_error("can't remove the rule", hr);
    }
    return std::nullopt;
  }

  // Switches off each enabled rule that `which` accepts and counts them; rules already off are
  // skipped and not counted.
  std::variant<int, FirewallError> disable(const std::function<bool(const FirewallRule&)>& which) override {
    int count = 0;
    std::optional<FirewallError> failure;
    auto walked = each_rule([&](INetFwRule* com) {
      const FirewallRule rule = read_rule(com);
      // After the first failure the walk goes on but touches no more rules, and that failure is
      // returned instead of the count.
      if (failure || !rule.enabled || !which(rule)) return;
      const HRESULT hr = com->put_Enabled(VARIANT_FALSE);
      if (FAILED(hr)) {
        failure = com_error("can't switch off the rule \"" + rule.name + "\"", hr);
      } else {
        ++count;
      }
    });
    // An error reaching or listing the rules takes precedence over a failure on one rule.
    if (walked) return *walked;
    if (failure) return *failure;
    return count;
  }

 private:
  template <class Visit>
  std::optional<FirewallError> each_rule(Visit visit) {
    ComRef<INetFwRules> rules;
    HRESULT hr = policy_->get_Rules(rules.put());
    if (FAILED(hr)) return com_error("can't reach the rules", hr);
    ComRef<IUnknown> enumerator;
    hr = rules->get__NewEnum(enumerator.put());
    if (FAILED(hr)) return com_error("can't list the rules", hr);
    ComRef<IEnumVARIANT> variants;
    hr = enumerator->QueryInterface(IID_IEnumVARIANT, variants.put_void());
    if (FAILED(hr)) return com_error("can't list the rules", hr);
    for (;;) {
      VARIANT item;
      VariantInit(&item);
      ULONG fetched = 0;
      // S_FALSE or any error from Next ends the walk as if the list were done; no error is
      // reported for it.
      if (variants->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
      ComRef<INetFwRule> rule;
      if (item.vt == VT_DISPATCH && item.pdispVal != nullptr &&
          SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), rule.put_void()))) {
        visit(rule.get());
      }
      // Clears the VARIANT each round to release the reference the enumerator handed out; `rule`
      // holds its own reference from QueryInterface.
      VariantClear(&item);
    }
    return std::nullopt;
  }

  bool leave_apartment_;
  ComRef<INetFwPolicy2> policy_;
};

}  // namespace

FirewallRule read_rule(INetFwRule* com) {
  FirewallRule rule;
  // One Bstr serves every text getter; put() frees the previous text before each call.
  Bstr text;
  if (SUCCEEDED(com->get_Name(text.put()))) rule.name = text.utf8();
  if (SUCCEEDED(com->get_Description(text.put()))) rule.description = text.utf8();
  if (SUCCEEDED(com->get_Grouping(text.put()))) rule.grouping = text.utf8();
  if (SUCCEEDED(com->get_ApplicationName(text.put()))) rule.program = expanded(text);
  if (SUCCEEDED(com->get_LocalPorts(text.put()))) rule.local_ports = text.utf8();
  LONG protocol = 0;
  if (SUCCEEDED(com->get_Protocol(&protocol))) rule.protocol = protocol;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
  if (SUCCEEDED(com->get_Direction(&direction))) {
    // Any direction other than out is recorded as In; likewise any action other than block below
    // becomes Allow.
    rule.direction = direction == NET_FW_RULE_DIR_OUT ? RuleDirection::Out : RuleDirection::In;
  }
  NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
  if (SUCCEEDED(com->get_Action(&action))) {
    rule.action = action == NET_FW_ACTION_BLOCK ? RuleAction::Block : RuleAction::Allow;
  }
  LONG profiles = 0;
  if (SUCCEEDED(com->get_Profiles(&profiles))) rule.profiles = static_cast<uint32_t>(profiles);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  // enabled ends false both when the getter fails and when it reports the rule off.
  rule.enabled = SUCCEEDED(com->get_Enabled(&enabled)) && enabled != VARIANT_FALSE;
  return rule;
}

HRESULT fill_rule(INetFwRule* com, const FirewallRule& rule) {
  const Bstr name(rule.name), description(rule.description), grouping(rule.grouping), program(rule.program);
  // All nine setters run, in order, whatever happens, since a braced list evaluates left to right;
  // the loop then returns the first failing HRESULT in that order.
  const HRESULT steps[] = {
      com->put_Name(name.get()),
      com->put_Description(description.get()),
      com->put_Grouping(grouping.get()),
      com->put_ApplicationName(program.get()),
      com->put_Protocol(rule.protocol),
      com->put_Direction(rule.direction == RuleDirection::Out ? NET_FW_RULE_DIR_OUT : NET_FW_RULE_DIR_IN),
      com->put_Action(rule.action == RuleAction::Block ? NET_FW_ACTION_BLOCK : NET_FW_ACTION_ALLOW),
      com->put_Profiles(static_cast<LONG>(rule.profiles)),
      com->put_Enabled(rule.enabled ? VARIANT_TRUE : VARIANT_FALSE),
  };
  for (HRESULT step : steps) {
    if (FAILED(step)) return step;
  }
  return S_OK;
}

std::variant<std::unique_ptr<FirewallRules>, FirewallError> open_firewall_rules() {
  // A thread already in an apartment of the other kind can still make the call.
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComRef<INetFwPolicy2> policy;
  const HRESULT hr = CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(INetFwPolicy2), policy.put_void());
  if (FAILED(hr)) {
    // S_FALSE (already in the multithreaded apartment) also succeeds and is balanced here;
    // RPC_E_CHANGED_MODE fails and is left alone.
    if (SUCCEEDED(joined)) CoUninitialize();
    return com_error("can't reach Windows Firewall", hr);
  }
  // The rules object takes over leaving the apartment, so it has to be destroyed on the thread
  // that opened it.
  return std::make_unique<ComFirewallRules>(SUCCEEDED(joined), std::move(policy));
}

// The executable's path as UTF-8; firewall_actions hands it to read_firewall with the rules.
std::optional<std::string> firewall_program() {
  const auto path = own_executable_path();
  if (!path) return std::nullopt;
  return utf8_from_wide(*path);
}

}  // namespace korvel
