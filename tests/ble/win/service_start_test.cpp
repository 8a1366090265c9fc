// The service start where the system has no GATT server classes (as under
// Wine): the first call fails and its text says why.
#include <gtest/gtest.h>

#include "base/log.h"
#include "ble/win/failure_text.h"
#include "ble/win/gatt_service.h"
#include "output/print_sink.h"

namespace korvel {
namespace {

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ServiceStart, MissingProviderClassFailsWithItsCode) {
  LogCapture log;
  auto engine = std::make_shared<LockedEngine>(std::make_unique<PrintSink>(16.0 / 9.0), SessionKey{}, 1.0);
  const std::optional<std::string> failure = start_bluetooth_service(
      engine, std::chrono::steady_clock::now(), ReadRecordInputs{},
      ReadSources{[] { return std::vector<Ipv4Address>{}; }, [] { return std::string("DESK"); }});
  ASSERT_TRUE(failure.has_value());
  // "Class not registered (0x80040154)" on Windows; Wine has no text for the code.
  EXPECT_TRUE(*failure == "(0x80040154)" || ends_with(*failure, "d (0x80040154)")) << *failure;
  EXPECT_EQ(engine.use_count(), 1);  // no handler was left holding the engine
}

TEST(ServiceStart, FailureTextHasNoLineBreakBeforeTheCode) {
  for (HRESULT code : {E_FAIL, E_ACCESSDENIED, HRESULT(0x8007048F)}) {
    const std::string text = failure_text(code);
    char tail[16];
    std::snprintf(tail, sizeof tail, "(0x%08X)", static_cast<unsigned>(code));
    EXPECT_TRUE(ends_with(text, tail)) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace korvel
