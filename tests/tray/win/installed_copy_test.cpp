// An installed copy, known by the setup's uninstall entry or its uninstaller beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tray/win/driver_actions.h"
#include "tray/win/own_path.h"
#include "tray/win/value_guard.h"

namespace korvel {
namespace {

// The setup's uninstall entry under HKEY_CURRENT_USER. Only its InstallLocation value is changed,
// and the guard restores it.
constexpr wchar_t uninstall_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel";

// The byte count includes the terminating NUL, as a REG_SZ value needs.
void set_install_location(const std::wstring& folder) {
  RegSetKeyValueW(HKEY_CURRENT_USER, uninstall_key, L"InstallLocation", REG_SZ, folder.c_str(),
                  static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

TEST(InstalledCopy, KnownByTheUninstallEntryOrTheUninstaller) {
  // Declared first, so the machine's own InstallLocation comes back when the test ends, even after
  // a failed expectation.
  const ValueGuard guard(uninstall_key, L"InstallLocation");
  const std::wstring exe = own_executable_path().value();
  // installed_copy is compared against the folder of the running test program.
  const std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/"));
  const std::wstring uninstaller = folder + L"\\uninstall.exe";
  DeleteFileW(uninstaller.c_str());
  RegDeleteKeyValueW(HKEY_CURRENT_USER, uninstall_key, L"InstallLocation");
  EXPECT_FALSE(installed_copy()) << "a copy run from anywhere";

  set_install_location(L"C:\\Somewhere\\Else");
  EXPECT_FALSE(installed_copy()) << "the setup installed another copy";
  set_install_location(folder);
  EXPECT_TRUE(installed_copy());
  // A trailing backslash on the folder must still count as a match.
  set_install_location(folder + L"\\");
  EXPECT_TRUE(installed_copy());

  RegDeleteKeyValueW(HKEY_CURRENT_USER, uninstall_key, L"InstallLocation");
  { std::ofstream(uninstaller.c_str()) << "x"; }
  // The result is read before the file is deleted, so the uninstaller is removed whatever the
  // outcome.
  const bool beside = installed_copy();
  DeleteFileW(uninstaller.c_str());
  EXPECT_TRUE(beside);
}

}  // namespace
}  // namespace korvel
