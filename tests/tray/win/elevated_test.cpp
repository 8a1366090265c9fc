// The elevated run behind the tray's firewall item, and what is noted after it.
// Wine has no elevation: "runas" runs the program as it is.
#include <windows.h>

#include <gtest/gtest.h>

#include "tray/win/elevated.h"
#include "tray/win/firewall_actions.h"
#include "tray/win/value_guard.h"

namespace korvel {
namespace {

std::wstring cmd() {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\cmd.exe";
}

TEST(Elevated, GivesTheExitStatus) {
  EXPECT_EQ(run_elevated(cmd(), L"/c exit 0", SW_HIDE), 0u);
  EXPECT_EQ(run_elevated(cmd(), L"/c exit 3", SW_HIDE), 3u);
}

std::optional<DWORD> firewall_rules_value() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Korvel", L"FirewallRules", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

TEST(Elevated, OnlyASuccessfulFirewallStepIsRecorded) {
  const ValueGuard guard(L"Software\\Korvel", L"FirewallRules");
  RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Korvel", L"FirewallRules");
  note_firewall_step(std::nullopt);  // the prompt was declined
  EXPECT_EQ(firewall_rules_value(), std::nullopt);
  note_firewall_step(1u);
  EXPECT_EQ(firewall_rules_value(), std::nullopt);
  note_firewall_step(0u);
  EXPECT_EQ(firewall_rules_value(), 1u);
}

}  // namespace
}  // namespace korvel
