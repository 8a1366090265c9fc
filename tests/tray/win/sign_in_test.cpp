/*
 * Checks the start-at-sign-in switch against the Run value "Korvel" under HKEY_CURRENT_USER, and
 * checks where the driver installer is looked for. Each Run test holds a RunValueGuard, so the
 * machine's own value returns when the test ends. The tests also read the raw value themselves, so
 * they see its type and bytes and not only what is_start_at_sign_in reports.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tray/win/driver_actions.h"
#include "tray/win/own_path.h"
#include "tray/win/sign_in.h"
#include "tray/win/value_guard.h"

namespace korvel {
namespace {

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Keeps whatever Run value "Korvel" the machine had and puts it back.
struct RunValueGuard : ValueGuard {
  RunValueGuard() : ValueGuard(run_key, L"Korvel") {}
};

// Asks for the size first, then reads into a buffer of that size and trims it to the size the
// second call reports. Returns nullopt when the value is absent.
std::optional<std::pair<DWORD, std::vector<uint8_t>>> raw_run_value() {
  DWORD type = 0;
  DWORD size = 0;
  // RRF_RT_ANY means a value of another type is still read rather than rejected.
  if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Korvel", RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<uint8_t> data(size);
  RegGetValueW(HKEY_CURRENT_USER, run_key, L"Korvel", RRF_RT_ANY, &type, data.data(), &size);
  data.resize(size);
  return std::pair{type, data};
}

TEST(StartAtSignIn, RunValueHoldsTheQuotedPathOnly) {
  RunValueGuard guard;
  // Starting from off makes the first check independent of what the machine had.
  set_start_at_sign_in(false);
  EXPECT_FALSE(is_start_at_sign_in());

  set_start_at_sign_in(true);
  EXPECT_TRUE(is_start_at_sign_in());
  const auto value = raw_run_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->first, static_cast<DWORD>(REG_SZ));
  const std::wstring expected = L"\"" + own_executable_path().value() + L"\"";
  ASSERT_EQ(value->second.size(), (expected.size() + 1) * sizeof(wchar_t));  // the NUL counts
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(value->second.data())), expected);

  set_start_at_sign_in(false);
  EXPECT_FALSE(is_start_at_sign_in());
  EXPECT_FALSE(raw_run_value());
}

// A REG_DWORD left under the name must not count as on, and turning the switch on must replace it
// with a string.
TEST(StartAtSignIn, ValueOfAnotherTypeReadsAsOffAndIsOverwritten) {
  RunValueGuard guard;
  const DWORD number = 1;
  RegSetKeyValueW(HKEY_CURRENT_USER, run_key, L"Korvel", REG_DWORD, &number, sizeof(number));
  EXPECT_FALSE(is_start_at_sign_in());
  set_start_at_sign_in(true);
  EXPECT_TRUE(is_start_at_sign_in());
  EXPECT_EQ(raw_run_value()->first, static_cast<DWORD>(REG_SZ));
}

// Only the value's presence decides: a quoted path to some other location still reports on.
TEST(StartAtSignIn, StalePathStillReadsAsOn) {
  RunValueGuard guard;
  const wchar_t stale[] = L"\"C:\\Old\\korvel.exe\"";
  RegSetKeyValueW(HKEY_CURRENT_USER, run_key, L"Korvel", REG_SZ, stale, sizeof(stale));
  EXPECT_TRUE(is_start_at_sign_in());
}

TEST(DriverInstaller, FoundOnlyNextToTheProgram) {
  const std::wstring exe = own_executable_path().value();
  // The +1 keeps the separator, so the installer's name is joined straight onto the test program's
  // folder.
  const std::wstring path = exe.substr(0, exe.find_last_of(L"\\/") + 1) + driver_installer_name;
  DeleteFileW(path.c_str());
  EXPECT_FALSE(find_driver_installer());
  { std::ofstream(path.c_str()) << "x"; }
  const auto found = find_driver_installer();
  DeleteFileW(path.c_str());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, path);
}

}  // namespace
}  // namespace korvel
