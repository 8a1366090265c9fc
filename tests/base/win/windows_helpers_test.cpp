// The Windows helper layer: wide text, error text, runtime strings, thread names.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/thread_name.h"
#include "base/win/error_text.h"
#include "base/win/hstring.h"
#include "base/win/wide_text.h"

namespace korvel {
namespace {

// Expected wherever a conversion to UTF-8 has to substitute a unit it cannot encode, as with the
// lone surrogate below.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(WideText, RoundTripsEveryPlane) {
  // One character of each UTF-8 length from one to four bytes; the last needs a surrogate pair in
  // the wide string, so both directions are checked across every encoding width.
  const std::string utf8 = "a\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80";
  const std::wstring wide = L"a\u00E9\u2192\U0001F600";
  EXPECT_EQ(wide_from_utf8(utf8), wide);
  EXPECT_EQ(utf8_from_wide(wide), utf8);
  EXPECT_EQ(valid_utf8_from_wide(wide), utf8);
  EXPECT_EQ(wide_from_utf8(""), L"");
  EXPECT_EQ(valid_utf8_from_wide(L""), "");
}

TEST(WideText, BadUnitsBecomeReplacementsOrNothing) {
  // A high surrogate with no low one after it has no UTF-8 form.
  const std::wstring lone_high(1, wchar_t(0xD800));
  EXPECT_EQ(utf8_from_wide(L"a" + lone_high + L"b"), "a" + R + "b");
  // The strict conversion gives no string at all, where utf8_from_wide above put a replacement in
  // the bad unit's place and kept the rest.
  EXPECT_EQ(valid_utf8_from_wide(L"a" + lone_high), std::nullopt);
  // The byte 0xFF never occurs in UTF-8, so the decoder replaces that one byte and goes on with
  // the next.
  EXPECT_EQ(wide_from_utf8("x\xFFy"), L"x\uFFFDy");
}

TEST(ErrorText, SystemTextWithoutLineBreakThenCode) {
  const std::string message = system_message(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  // System messages commonly end in a line break or space; these checks prove they are trimmed
  // before error_text appends the decimal code in parentheses.
  EXPECT_NE(message.back(), '\n');
  EXPECT_NE(message.back(), '\r');
  EXPECT_NE(message.back(), ' ');
  EXPECT_EQ(error_text(ERROR_FILE_NOT_FOUND), message + " (2)");
}

TEST(ErrorText, UnknownCodeUsesTheFallback) {
  constexpr DWORD unknown = 0x2000ABCD;  // customer bit: no system text
  EXPECT_EQ(system_message(unknown), "");
  // 0x2000ABCD in decimal is 536914893, the number both fallback texts show.
  EXPECT_EQ(error_text(unknown), "Windows error (536914893)");
  EXPECT_EQ(error_text(unknown, "socket error"), "socket error (536914893)");
}

TEST(HString, HoldsACopyAndGivesUtf8) {
  std::wstring source = L"K\u00F6rvel";
  const HString text(source);
  // Changing the source after construction shows the HString holds its own copy.
  source[0] = L'X';
  EXPECT_EQ(utf8_from_hstring(text.get()), "K\xC3\xB6rvel");
  EXPECT_EQ(utf8_from_hstring(nullptr), "");

  HString moved(L"one");
  HString target;
  target = std::move(moved);
  // A moved-from HString holds null.
  EXPECT_EQ(moved.get(), nullptr);
  EXPECT_EQ(utf8_from_hstring(target.get()), "one");
  EXPECT_EQ(*target.put(), nullptr);  // put() drops the old string
}

TEST(ThreadName, IsTheThreadsDescription) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time instead of linked, so the test can skip where
  // kernel32 lacks it instead of failing to start.
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "no thread descriptions on this system";
  std::wstring seen;
  std::thread([&] {
    // The name goes in as UTF-8 and must come back as the UTF-16 description, arrow included.
    name_current_thread("korvel-\xE2\x86\x92");
    PWSTR text = nullptr;
    if (SUCCEEDED(get_description(GetCurrentThread(), &text)) && text != nullptr) {
      seen = text;
      LocalFree(text);
    }
  }).join();
  EXPECT_EQ(seen, L"korvel-\u2192");
}

}  // namespace
}  // namespace korvel
