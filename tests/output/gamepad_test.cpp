/*
 * Tests the gamepad side of DesktopSink and the bus probe. The request encoders are checked byte
 * for byte. A FakeBus driven by BusScript then shows the pad's life: nothing happens until the
 * first pad action, which plugs in on the first serial the bus accepts, waits for readiness and
 * sends a report. A failure unplugs anything plugged in, logs one line and leaves the pad given
 * up. FakeProbe feeds find_bus a scripted list of bus interfaces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "fakes.h"
#include "output/bus_probe.h"
#include "output/desktop_sink.h"

namespace korvel {
namespace {

using Bytes = std::vector<uint8_t>;

// Each record starts with its own length as a little-endian 32-bit value (16, 8 or 20), followed
// by a 32-bit field that holds the serial where there is one, so unplug 0x10203 gives 3, 2, 1, 0.
// Later values are little-endian too, and sticks are 16-bit two's complement: -200 is 0xFF38, so
// 38 FF, and -300 is D4 FE.
TEST(BusRequests, RecordsByteForByte) {
  EXPECT_EQ(plug_in_request(3, 0x045E, 0x028E),
            (BusRequest{0x2AA004, {16, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x5E, 0x04, 0x8E, 0x02}}));
  EXPECT_EQ(unplug_request(0x10203), (BusRequest{0x2AA008, {8, 0, 0, 0, 3, 2, 1, 0}}));
  EXPECT_EQ(version_request(), (BusRequest{0x2AA00C, {8, 0, 0, 0, 1, 0, 0, 0}}));
  EXPECT_EQ(wait_ready_request(65534), (BusRequest{0x2AA010, {8, 0, 0, 0, 0xFE, 0xFF, 0, 0}}));
  PadReport report;
  report.buttons = 0x1001;
  report.left_trigger = 255;
  report.left_x = 100;
  report.left_y = -200;
  report.right_x = -300;
  report.right_y = 32767;
  EXPECT_EQ(report_request(3, report),
            (BusRequest{0x2AA808, {20, 0, 0, 0, 3, 0, 0, 0, 0x01, 0x10, 255, 0, 100, 0, 0x38, 0xFF, 0xD4, 0xFE, 0xFF,
                                   0x7F}}));
}

TEST(PadErrors, DebugTexts) {
  using K = PadError::Kind;
  const std::pair<PadError, std::string> cases[] = {
      {{K::WinError, 5}, "WinError(5)"},
      {{K::SystemError, 5}, "SystemError(5: " + std::string(std::strerror(5)) + ")"},
      {{K::BusNotFound}, "BusNotFound"},
      {{K::BusAccessFailed, 2}, "BusAccessFailed(2)"},
      {{K::BusVersionMismatch}, "BusVersionMismatch"},
      {{K::NoFreeSlot}, "NoFreeSlot"},
      {{K::AlreadyConnected}, "AlreadyConnected"},
      {{K::NotPluggedIn}, "NotPluggedIn"},
      {{K::TargetNotReady}, "TargetNotReady"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(pad_error_text(error), text);
}

class GamepadTest : public ::testing::Test {
 protected:
  DesktopSink make_sink(bool with_bus = true) {
    return DesktopSink(std::make_unique<FakeDesktop>(&batches), std::nullopt,
                       with_bus ? std::make_unique<FakeBus>(&bus) : nullptr);
  }
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> out;
    for (const auto& r : bus.requests) out.push_back(r.code);
    return out;
  }
  LogCapture log;
  Batches batches;
  BusScript bus;
};

// The bus refuses serials 1 and 2, so the sink tries 1, 2 and 3, waits for serial 3 to be ready,
// and sends the report with button 0 as bit 0x1000. gamepad_ready is already true before any
// action because a bus exists.
TEST_F(GamepadTest, FirstActionPlugsInOnTheFirstFreeSerial) {
  bus.refused_serials = {1, 2};
  auto sink = make_sink();
  EXPECT_TRUE(sink.gamepad_ready());
  sink.pad_button(0, true);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kPlugInCode, kPlugInCode, kPlugInCode, kWaitReadyCode, kReportCode}));
  EXPECT_EQ(bus.requests[2], plug_in_request(3, 0x045E, 0x028E));
  EXPECT_EQ(bus.requests[3], wait_ready_request(3));
  PadReport a;
  a.buttons = 0x1000;
  EXPECT_EQ(bus.requests[4], report_request(3, a));
  EXPECT_EQ(sink.gamepad().serial(), 3u);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Gamepad created (Xbox 360 controller)."}));
  EXPECT_TRUE(batches.empty());
}

// Error 87 from wait-ready is taken as success: the pad keeps serial 1, stays alive and sends its
// report.
TEST_F(GamepadTest, WaitReadyUnknownToTheBusStillGivesALivePad) {
  bus.wait_ready_error = 87;
  auto sink = make_sink();
  sink.pad_sticks(0, 0, 0, 0);
  EXPECT_EQ(sink.gamepad().serial(), 1u);
  EXPECT_FALSE(sink.gamepad().given_up());
  EXPECT_EQ(codes().back(), kReportCode);
}

// Any other wait-ready error unplugs the serial just plugged in and closes the channel. After that
// the sink sends and logs nothing more.
TEST_F(GamepadTest, OtherWaitReadyFailureUnplugsAndGivesUp) {
  bus.wait_ready_error = 31;
  auto sink = make_sink();
  sink.pad_button(1, true);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kPlugInCode, kWaitReadyCode, kUnplugCode}));
  EXPECT_EQ(bus.requests.back(), unplug_request(1));
  EXPECT_EQ(bus.channels_open, 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Can't create the gamepad: WinError(31)"}));
  bus.requests.clear();
  sink.pad_button(1, false);
  sink.pad_sticks(1, 2, 3, 4);
  EXPECT_TRUE(bus.requests.empty());
  EXPECT_EQ(log.lines().size(), 1u);
}

// With every serial refused, the sink makes exactly one plug-in attempt for each serial from 1
// through 65534, then gives up with NoFreeSlot.
TEST_F(GamepadTest, NoSerialAcceptedIsNoFreeSlot) {
  for (uint32_t s = 1; s <= 65534; ++s) bus.refused_serials.insert(s);
  auto sink = make_sink();
  sink.pad_button(2, true);
  EXPECT_EQ(bus.requests.size(), 65534u);  // plug-ins only: nothing to unplug
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Can't create the gamepad: NoFreeSlot"}));
}

// A failed channel open gives up at once, and the second press neither retries nor logs again.
TEST_F(GamepadTest, DuplicateFailureGivesUp) {
  bus.open_error = 6;
  auto sink = make_sink();
  sink.pad_button(2, true);
  sink.pad_button(2, false);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Can't create the gamepad: WinError(6)"}));
  EXPECT_TRUE(sink.gamepad().given_up());
}

// Report error 55 is read as TargetNotReady. The pad is unplugged and the channel closed, and
// later buttons, sticks and releases send nothing, so the log holds only the creation and loss
// lines.
TEST_F(GamepadTest, ReportFailingWith55LosesThePadForGood) {
  auto sink = make_sink();
  sink.pad_button(0, true);
  bus.report_error = 55;
  bus.requests.clear();
  sink.pad_button(0, false);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kReportCode, kUnplugCode}));
  EXPECT_EQ(bus.requests.back(), unplug_request(1));
  EXPECT_EQ(bus.channels_open, 0);
  EXPECT_EQ(log.lines().back(), "Gamepad: lost (TargetNotReady).");
  bus.requests.clear();
  sink.pad_button(3, true);
  sink.pad_sticks(5, 5, 5, 5);
  sink.pad_release();
  EXPECT_TRUE(bus.requests.empty());
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(GamepadTest, ReportFailingOtherwiseIsAWindowsError) {
  auto sink = make_sink();
  sink.pad_button(0, true);
  bus.report_error = 1167;
  sink.pad_button(0, false);
  EXPECT_EQ(log.lines().back(), "Gamepad: lost (WinError(1167)).");
}

// A release before any pad exists neither creates one nor logs. Once the pad exists, a release
// sends one report with every field zero, which drops the held button 4.
TEST_F(GamepadTest, ReleaseNeverCreatesThePad) {
  auto sink = make_sink();
  sink.pad_release();
  EXPECT_TRUE(bus.requests.empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(sink.gamepad().given_up());
  sink.pad_button(4, true);
  bus.requests.clear();
  sink.pad_release();
  EXPECT_EQ(bus.requests, (std::vector<BusRequest>{report_request(1, PadReport{})}));
}

// Bytes from 8 on are the report itself. Index 15 drives the left trigger and 16 the right, each
// reading 255 when down, and index 14 is bit 0x0008.
TEST_F(GamepadTest, ButtonsTriggersAndSticksInTheReport) {
  auto sink = make_sink();
  auto last_report = [&] { return Bytes(bus.requests.back().record.begin() + 8, bus.requests.back().record.end()); };
  sink.pad_button(15, true);
  sink.pad_button(0, true);
  EXPECT_EQ(last_report(), (Bytes{0x00, 0x10, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  sink.pad_button(15, false);
  EXPECT_EQ(last_report(), (Bytes{0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  sink.pad_button(16, true);
  sink.pad_button(14, true);
  sink.pad_button(0, false);
  EXPECT_EQ(last_report(), (Bytes{0x08, 0x00, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Stick y values are negated on the way in: 200 becomes -200, and -32768 saturates to 32767
  // instead of overflowing.
  sink.pad_sticks(100, 200, -300, -32768);
  EXPECT_EQ(sink.gamepad().report().left_y, -200);
  EXPECT_EQ(sink.gamepad().report().right_y, 32767);
  EXPECT_EQ(last_report(), (Bytes{0x08, 0x00, 0, 255, 100, 0, 0x38, 0xFF, 0xD4, 0xFE, 0xFF, 0x7F}));
  const size_t sent = bus.requests.size();
  // Index 17 is neither a button nor a trigger, so no request goes out and the report is
  // unchanged.
  sink.pad_button(17, true);
  EXPECT_EQ(bus.requests.size(), sent);
  EXPECT_EQ(last_report()[0], 0x08);
}

TEST_F(GamepadTest, EveryButtonHasItsBit) {
  const uint16_t bits[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020, 0x0010,
                           0x0400, 0x0040, 0x0080, 0x0001, 0x0002, 0x0004, 0x0008};
  for (uint16_t b = 0; b < 15; ++b) {
    PadReport r;
    EXPECT_TRUE(r.set_button(b, true));
    EXPECT_EQ(r.buttons, bits[b]) << b;
    r.set_button(b, false);
    EXPECT_EQ(r, PadReport{}) << b;
  }
}

// Without a bus the pad is never ready and a release stays silent. The first button logs one "no
// driver" line, and later actions don't repeat it.
TEST_F(GamepadTest, WithoutDriverOneLineAtTheFirstActionThenSilence) {
  auto sink = make_sink(false);
  EXPECT_FALSE(sink.gamepad_ready());
  sink.pad_release();
  EXPECT_TRUE(log.lines().empty());
  sink.pad_button(0, true);
  sink.pad_sticks(1, 1, 1, 1);
  sink.pad_button(0, false);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Can't create the gamepad: no driver"}));
}

// Interfaces of the bus class as the probe meets them.
struct FakeProbe final : BusProbeSteps {
  struct Interface {
    std::optional<uint32_t> path_error, open_error;
    bool version_ok = true;
  };
  std::vector<Interface> interfaces;
  uint32_t current = 0;
  int opened = 0;  // handles left open
  bool select(uint32_t index) override {
    current = index;
    return index < interfaces.size();
  }
  std::optional<uint32_t> read_path() override { return interfaces[current].path_error; }
  std::optional<uint32_t> open() override {
    if (interfaces[current].open_error) return interfaces[current].open_error;
    ++opened;
    return std::nullopt;
  }
  // A refused version lowers opened, so opened counts the handles still open after the probe.
  bool version_accepted() override {
    if (!interfaces[current].version_ok) --opened;
    return interfaces[current].version_ok;
  }
};

// find_bus tries the interfaces in order and, when none passes, returns the error of the last one
// tried. No interface at all gives BusNotFound, a path error followed by open error 5 gives
// BusAccessFailed(5), and a lone path error 122 gives WinError(122). On success exactly one handle
// stays open; on failure none does.
TEST(BusProbe, RemembersTheErrorOfTheLastInterfaceTried) {
  using K = PadError::Kind;
  using I = FakeProbe::Interface;
  const struct {
    std::vector<I> interfaces;
    std::optional<PadError> result;
    const char* line;
  } cases[] = {
      {{}, PadError{K::BusNotFound}, "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (BusNotFound)."},
      {{I{13}, I{std::nullopt, 5}}, PadError{K::BusAccessFailed, 5},
       "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (BusAccessFailed(5))."},
      {{I{std::nullopt, 5}, I{std::nullopt, std::nullopt, false}}, PadError{K::BusVersionMismatch},
       "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (BusVersionMismatch)."},
      {{I{122}}, PadError{K::WinError, 122},
       "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (WinError(122))."},
      {{I{std::nullopt, std::nullopt, false}, I{}, I{13}}, std::nullopt, "Gamepad: ready (ViGEmBus found)."},
  };
  for (const auto& c : cases) {
    FakeProbe probe;
    probe.interfaces = c.interfaces;
    const auto result = find_bus(probe);
    EXPECT_EQ(result, c.result) << c.line;
    EXPECT_EQ(probe_log_line(result), c.line);
    EXPECT_EQ(probe.opened, result ? 0 : 1) << c.line;
  }
}

}  // namespace
}  // namespace korvel
