// A pad that uinput refuses to create: one attempt, and the system's reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"
#include "output/gamepad.h"
#include "output/linux/pad_bus_uinput.h"
#include "recording_port.h"

namespace korvel {
namespace {

TEST(UinputPad, RefusedCreationIsTriedOnceAndLogsItsErrno) {
  PortScript script;
  script.fail_request = UI_DEV_CREATE;
  script.fail_errno = EINVAL;
  LogCapture log;
  Gamepad pad(std::make_unique<UinputPadBus>([&script]() -> std::variant<std::unique_ptr<UinputPort>, int> {
    return std::make_unique<RecordingPort>(&script);
  }));
  pad.button(0, true);
  pad.button(0, false);
  EXPECT_EQ(std::ranges::count(script.calls, std::string("create")), 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Can't create the gamepad: SystemError(" + std::to_string(EINVAL) +
                                                   ": " + std::strerror(EINVAL) + ")"}));
  EXPECT_TRUE(pad.given_up());
}

}  // namespace
}  // namespace korvel
