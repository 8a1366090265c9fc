/*
 * Turns a failed HRESULT into readable text. It first uses the description that the failing call
 * left on this thread, but only when that description carries the same code. Otherwise it uses the
 * system message, and winrt_error_text then joins the message with the code.
 */
#include "ble/win/failure_text.h"

#include <oleauto.h>

#include "base/win/com_ref.h"
#include "base/win/error_text.h"
#include "base/win/wide_text.h"
#include "ble/win/gatt_abi.h"
#include "ble/winrt_error.h"

// Declared here with the hand-written interface type.
extern "C" HRESULT WINAPI GetRestrictedErrorInfo(korvel::abi::IRestrictedErrorInfo** info);

namespace korvel {
namespace {

// Owns one BSTR out-parameter; text() reads a null BSTR as empty.
struct Bstr {
  BSTR s = nullptr;
  ~Bstr() { SysFreeString(s); }
  std::string text() const { return utf8_from_wide(std::wstring_view(s ? s : L"", s ? SysStringLen(s) : 0)); }
};

// The description that the failing call left on this thread, if it is about this code.
std::string carried_description(HRESULT code) {
  ComRef<abi::IRestrictedErrorInfo> info;
  // Anything but S_OK, or no object, means no description is kept for this thread.
  if (GetRestrictedErrorInfo(info.put()) != S_OK || !info) return {};
  Bstr description, restricted, capability;
  HRESULT error = S_OK;
  // Details with another code belong to a different failure and are ignored.
  if (FAILED(info->GetErrorDetails(&description.s, &error, &restricted.s, &capability.s)) || error != code) return {};
  const std::string text = restricted.text();
  // The restricted description is preferred; the general one is used only when the restricted one
  // is empty.
  return text.empty() ? description.text() : text;
}

}  // namespace

std::string failure_text(HRESULT code) {
  std::string message = carried_description(code);
  // A message made only of whitespace counts as missing.
  if (message.find_first_not_of(" \t\r\n") == std::string::npos) message = system_message(static_cast<DWORD>(code));
  return winrt_error_text(static_cast<uint32_t>(code), message);
}

}  // namespace korvel
