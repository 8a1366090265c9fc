#include <windows.h>

#include <gtest/gtest.h>

#include "output/desktop_start.h"
#include "base/log.h"
#include "output/win/desktop_system_win.h"
#include "output/win/pad_bus_win.h"

namespace korvel {
namespace {

TEST(WinDesktop, RecordsBecomeInputs) {
  const INPUT wheel = to_input(mouse_record(0, 0, -3, kMouseHWheel));
  EXPECT_EQ(wheel.type, static_cast<DWORD>(INPUT_MOUSE));
  EXPECT_EQ(wheel.mi.mouseData, 0xFFFFFFFDu);
  EXPECT_EQ(wheel.mi.dwFlags, 0x1000u);
  EXPECT_EQ(wheel.mi.time, 0u);
  EXPECT_EQ(wheel.mi.dwExtraInfo, 0u);
  const INPUT absolute = to_input(mouse_record(65535, 32768, 0, 0xC001));
  EXPECT_EQ(absolute.mi.dx, 65535);
  EXPECT_EQ(absolute.mi.dy, 32768);
  const INPUT unit = to_input(key_record(0, 0xD83D, kKeyUnicode | kKeyUp));
  EXPECT_EQ(unit.type, static_cast<DWORD>(INPUT_KEYBOARD));
  EXPECT_EQ(unit.ki.wVk, 0);
  EXPECT_EQ(unit.ki.wScan, 0xD83D);
  EXPECT_EQ(unit.ki.dwFlags, 0x6u);
  EXPECT_EQ(unit.ki.time, 0u);
}

TEST(WinDesktop, MetricsAndScanCodes) {
  WinDesktopSystem system;
  const ScreenSize size = system.virtual_screen();
  EXPECT_GT(size.width, 0);
  EXPECT_GT(size.height, 0);
  EXPECT_NE(system.scan_code(VK_RETURN), 0);
  EXPECT_EQ(system.scan_code(VK_VOLUME_UP), 0);
}

// No gamepad bus is installed where these tests run.
TEST(WinDesktop, StartUpWithoutTheBusDriver) {
  auto probed = probe_bus();
  ASSERT_TRUE(std::holds_alternative<PadError>(probed));
  EXPECT_EQ(std::get<PadError>(probed), PadError{PadError::Kind::BusNotFound});
  EXPECT_FALSE(gamepad_driver_present());

  LogCapture log;
  auto sink = make_desktop_sink(std::nullopt);
  EXPECT_FALSE(sink->gamepad_ready());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (BusNotFound)."}));
  sink->pad_button(0, true);
  sink->pad_button(0, false);
  EXPECT_EQ(log.lines().back(), "Can't create the gamepad: no driver");
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace korvel
