/*
 * Owns one HSTRING, created from a wide view and deleted on destruction; utf8_from_hstring reads
 * any HSTRING without taking ownership.
 */
#include "base/win/hstring.h"

#include "base/win/wide_text.h"

namespace korvel {

HString::HString(std::wstring_view text) {
  // On failure the handle stays null, which HSTRING functions treat as the empty string.
  if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_))) h_ = nullptr;
}

HString::~HString() {
  if (h_ != nullptr) WindowsDeleteString(h_);
}

HSTRING* HString::put() {
  *this = HString();
  return &h_;
}

std::string utf8_from_hstring(HSTRING text) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
  // A null raw buffer becomes an empty view, so the result is "".
  return utf8_from_wide(std::wstring_view(raw != nullptr ? raw : L"", length));
}

}  // namespace korvel
