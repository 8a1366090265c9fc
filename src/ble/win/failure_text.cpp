#include "ble/win/failure_text.h"

#include <oleauto.h>

#include "ble/win/com_ref.h"
#include "ble/win/gatt_abi.h"
#include "ble/winrt_error.h"

extern "C" HRESULT WINAPI GetRestrictedErrorInfo(korvel::abi::IRestrictedErrorInfo** info);

namespace korvel {
namespace {

std::string utf8(const wchar_t* text, size_t length) {
  if (!text || length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

struct Bstr {
  BSTR s = nullptr;
  ~Bstr() { SysFreeString(s); }
  std::string text() const { return utf8(s, s ? SysStringLen(s) : 0); }
};

// The description that the failing call left on this thread, if it is about this code.
std::string carried_description(HRESULT code) {
  ComRef<abi::IRestrictedErrorInfo> info;
  if (GetRestrictedErrorInfo(info.put()) != S_OK || !info) return {};
  Bstr description, restricted, capability;
  HRESULT error = S_OK;
  if (FAILED(info->GetErrorDetails(&description.s, &error, &restricted.s, &capability.s)) || error != code) return {};
  const std::string text = restricted.text();
  return text.empty() ? description.text() : text;
}

std::string system_message(HRESULT code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = utf8(buffer, length);
  if (buffer) LocalFree(buffer);
  return text;
}

}  // namespace

std::string failure_text(HRESULT code) {
  std::string message = carried_description(code);
  if (message.find_first_not_of(" \t\r\n") == std::string::npos) message = system_message(code);
  return winrt_error_text(static_cast<uint32_t>(code), message);
}

}  // namespace korvel
