#include "base/thread_name.h"

#include <windows.h>

#include "base/win/wide_text.h"

namespace korvel {

void name_current_thread(std::string_view name) {
  // Looked up at run time: the import library has it but the headers lack it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring text = wide_from_utf8(name);
  set_description(GetCurrentThread(), text.c_str());
}

}  // namespace korvel
