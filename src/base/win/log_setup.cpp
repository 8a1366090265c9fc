#include "base/log_setup.h"

#include <windows.h>

#include "base/log_output.h"
#include "base/log_path.h"
#include "base/win/package_folder.h"
#include "base/win/wide_text.h"

namespace korvel {
namespace {

constexpr LONG kNoPackage = 15700;  // APPMODEL_ERROR_NO_PACKAGE
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);
  }
  return utf8_from_wide(value);
}

// Closes a short-lived handle when it goes out of scope.
struct ScopedHandle {
  explicit ScopedHandle(HANDLE h) : handle(h) {}
  ~ScopedHandle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE handle;
};

// A receiver that is already running owns the log file: a second copy adds its
// lines at the end instead of emptying the file under it.
bool receiver_running() {
  const ScopedHandle mutex{OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\KorvelReceiver")};
  return mutex.handle != nullptr;
}

// Append-only handle, so that two copies writing at once never overwrite each
// other's lines. The file is emptied first unless a receiver already runs.
HANDLE open_log_file(const std::wstring& path) {
  if (!receiver_running()) {
    const ScopedHandle truncate{
        CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (truncate.handle == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool is_packaged() {
  static const bool packaged = [] {
    using GetPackageName = LONG(WINAPI*)(UINT32*, PWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC proc = kernel ? GetProcAddress(kernel, "GetCurrentPackageFullName") : nullptr;
    if (proc == nullptr) return false;  // a system without package identities
    const auto get_package_name = reinterpret_cast<GetPackageName>(reinterpret_cast<void*>(proc));
    UINT32 length = 0;
    return get_package_name(&length, nullptr) != kNoPackage;
  }();
  return packaged;
}

std::string log_path() {
  std::optional<std::string> package_folder;
  if (is_packaged()) package_folder = package_local_folder();
  return choose_log_path(package_folder, environment_variable(L"LOCALAPPDATA"));
}

void setup_log_output(bool background) {
  if (!background && AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileW(  // kept open for the life of the process
        L"CONOUT$", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_OUTPUT_HANDLE, console);
      SetStdHandle(STD_ERROR_HANDLE, console);
      write_standard_output("\n");
      return;
    }
  }

  const std::string path = log_path();
  for (const std::string& folder : folder_chain(parent_folder(path))) {
    CreateDirectoryW(wide_from_utf8(folder).c_str(), nullptr);  // existing folders and failures are fine here
  }
  HANDLE file = open_log_file(wide_from_utf8(path));  // kept open for the life of the process
  if (file == INVALID_HANDLE_VALUE) return;  // the standard handles stay as they were
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  SetStdHandle(STD_ERROR_HANDLE, file);
}

}  // namespace korvel
