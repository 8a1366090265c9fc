#pragma once
// Owning Windows Runtime strings.
#include <windows.h>
#include <winstring.h>

#include <string>
#include <string_view>
#include <utility>

namespace korvel {

class HString {
 public:
  HString() = default;
  // A copy of the text; empty (no string) when it can't be made.
  explicit HString(std::wstring_view text);
  HString(HString&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  HString& operator=(HString other) noexcept {
    std::swap(h_, other.h_);
    return *this;
  }
  ~HString();

  HSTRING get() const { return h_; }
  // The slot for an out parameter; drops what was held.
  HSTRING* put();

 private:
  HSTRING h_ = nullptr;
};

// The string's text in UTF-8 (unpaired surrogates as U+FFFD); empty for no string.
std::string utf8_from_hstring(HSTRING text);

}  // namespace korvel
