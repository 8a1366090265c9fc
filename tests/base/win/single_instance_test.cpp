// The guard against a copy that denies access to its mutex, as one running
// elevated does to a standard user's copy, and the wait of a restarted copy.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/process.h"

namespace korvel {
namespace {

TEST(SingleInstance, MutexThatDeniesAccessMeansAlreadyRunning) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // An empty access list: nobody may open it.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE other_copy = CreateMutexW(&attributes, TRUE, L"Local\\KorvelReceiver");
  LocalFree(descriptor);
  ASSERT_NE(other_copy, nullptr);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS) << "another receiver runs in this session";

  EXPECT_EQ(take_single_instance(), InstanceGuard::AlreadyRunning);
  CloseHandle(other_copy);
  EXPECT_EQ(take_single_instance(), InstanceGuard::Taken);
  release_single_instance();
}

// The restart, played by this test program: the "old" copy starts the "new" one
// and ends a second later; the new copy takes the guard and notes whether the old
// one had ended by then. The roles come through the environment.
constexpr wchar_t kRole[] = L"KORVEL_TEST_RESTART_ROLE";
constexpr wchar_t kResult[] = L"KORVEL_TEST_RESTART_RESULT";
constexpr wchar_t kOld[] = L"KORVEL_TEST_RESTART_OLD";

std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

HANDLE start_this_test_again() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=SingleInstance.RestartedCopyWaitsForTheOldOne";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;  // none: the copies print nothing here
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

TEST(SingleInstance, RestartedCopyWaitsForTheOldOne) {
  const std::wstring role = environment(kRole);
  if (role == L"old") {
    SetEnvironmentVariableW(kRole, L"new");
    SetEnvironmentVariableW(kOld, std::to_wstring(GetCurrentProcessId()).c_str());
    HANDLE fresh = start_this_test_again();
    if (fresh) CloseHandle(fresh);
    Sleep(3000);  // still holding what the new copy must wait for (a Wine start takes about 1 s)
    ExitProcess(0);
  }
  if (role == L"new") {
    const DWORD parent_id = static_cast<DWORD>(std::stoul(environment(kOld)));
    HANDLE old_copy = OpenProcess(SYNCHRONIZE, FALSE, parent_id);
    const InstanceGuard guard = take_single_instance();
    const bool old_ended = old_copy == nullptr || WaitForSingleObject(old_copy, 0) == WAIT_OBJECT_0;
    std::ofstream(environment(kResult).c_str()) << (old_ended ? "ended" : "running") << ' '
                                                << (guard == InstanceGuard::Taken ? "taken" : "not taken");
    ExitProcess(0);
  }

  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring result = std::wstring(folder) + L"korvel-restart-result.txt";
  DeleteFileW(result.c_str());
  SetEnvironmentVariableW(kRole, L"old");
  SetEnvironmentVariableW(kResult, result.c_str());
  HANDLE old_copy = start_this_test_again();
  SetEnvironmentVariableW(kRole, nullptr);
  ASSERT_NE(old_copy, nullptr);
  std::string text;
  for (int i = 0; i < 200 && text.find(' ') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream file(result.c_str());
    std::getline(file, text);
  }
  CloseHandle(old_copy);
  DeleteFileW(result.c_str());
  EXPECT_EQ(text, "ended taken");
}

}  // namespace
}  // namespace korvel
