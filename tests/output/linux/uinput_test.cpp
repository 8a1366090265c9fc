#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"
#include "output/gamepad.h"
#include "output/linux/pad_bus_uinput.h"
#include "output/linux/uinput_device.h"
#include "output/linux/uinput_injector.h"
#include "output/linux/session_view.h"
#include "output/linux/us_layout.h"
#include "recording_port.h"

namespace korvel {
namespace {

constexpr Ev kSyn{EV_SYN, SYN_REPORT, 0};

bool has(const std::vector<std::string>& calls, const std::string& call) {
  return std::ranges::find(calls, call) != calls.end();
}

// A real descriptor on which every ioctl fails with ENOTTY.
std::unique_ptr<UinputPort> socket_port() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  return std::make_unique<FdPort>(fds[0]);
}

TEST(UinputDevice, PadDeclaresTheXbox360IdentityAxesAndButtonsWithoutForceFeedback) {
  PortScript script;
  RecordingPort port(&script);
  ASSERT_EQ(create_device(port, pad_setup()), 0);
  const auto& c = script.calls;
  EXPECT_TRUE(has(c, "setup Microsoft X-Box 360 pad bus 3 045e:028e v0110 ff 0"));
  for (const char* axis : {"abs 0 -32768 32767 16 128", "abs 1 -32768 32767 16 128", "abs 3 -32768 32767 16 128",
                           "abs 4 -32768 32767 16 128", "abs 2 0 255 0 0", "abs 5 0 255 0 0", "abs 16 -1 1 0 0",
                           "abs 17 -1 1 0 0"}) {
    EXPECT_TRUE(has(c, axis)) << axis;
  }
  for (int button : {BTN_SOUTH, BTN_EAST, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL,
                     BTN_THUMBR}) {
    EXPECT_TRUE(has(c, "keybit " + std::to_string(button))) << button;
  }
  EXPECT_FALSE(has(c, "evbit " + std::to_string(EV_FF)));
  EXPECT_EQ(c.back(), "create");
}

TEST(UinputDevice, PointerIsAbsoluteOverTheDesktopAndMouseHasHighResolutionWheels) {
  PortScript pointer, mouse;
  RecordingPort p(&pointer), m(&mouse);
  ASSERT_EQ(create_device(p, pointer_setup()), 0);
  ASSERT_EQ(create_device(m, mouse_setup()), 0);
  EXPECT_TRUE(has(pointer.calls, "abs 0 0 65535 0 0") && has(pointer.calls, "abs 1 0 65535 0 0"));
  EXPECT_TRUE(has(pointer.calls, "keybit " + std::to_string(BTN_LEFT)));
  EXPECT_FALSE(has(pointer.calls, "propbit " + std::to_string(INPUT_PROP_DIRECT)));  // not a touch screen
  for (int rel : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
    EXPECT_TRUE(has(mouse.calls, "relbit " + std::to_string(rel))) << rel;
  }
}

TEST(UinputDevice, TheFirstFailedCallStopsCreationWithItsError) {
  PortScript script;
  script.fail_request = UI_DEV_SETUP;
  script.fail_errno = EINVAL;
  RecordingPort port(&script);
  EXPECT_EQ(create_device(port, keyboard_setup()), EINVAL);
  EXPECT_FALSE(has(script.calls, "create"));
  // A descriptor that is not uinput at all.
  EXPECT_EQ(create_device(*socket_port(), keyboard_setup()), ENOTTY);
}

TEST(UinputDevice, ProblemsSayHowToFixThem) {
  EXPECT_EQ(uinput_problem(ENOENT), "/dev/uinput is missing: load the module with `sudo modprobe uinput`");
  EXPECT_EQ(uinput_problem(EACCES),
            "no permission for /dev/uinput: add the udev rule from the README and sign in again");
  EXPECT_EQ(uinput_problem(ENOTTY), "/dev/uinput: Inappropriate ioctl for device (25)");
}

// A session whose layout is set by name and whose desktop size the test chooses.
struct NamedLayoutSession final : SessionView {
  explicit NamedLayoutSession(const std::string& layout) {
    XkbContextPtr context = new_xkb_context();
    lookup.emplace(keymap_from_names(context.get(), layout).get(), LayoutState{});
  }
  const KeymapLookup* layout() override { return &*lookup; }
  std::optional<ScreenSize> screen() override { return size; }
  std::string source() const override { return "the test"; }
  std::optional<KeymapLookup> lookup;
  std::optional<ScreenSize> size;
};

class UinputInjectorTest : public ::testing::Test {
 protected:
  explicit UinputInjectorTest(const std::string& layout = "us") {
    auto view = std::make_unique<NamedLayoutSession>(layout);
    session = view.get();
    injector = std::make_unique<UinputInjector>(std::make_unique<RecordingPort>(&pointer),
                                                std::make_unique<RecordingPort>(&mouse),
                                                std::make_unique<RecordingPort>(&keyboard), std::move(view));
  }
  PortScript pointer, mouse, keyboard;
  NamedLayoutSession* session = nullptr;
  std::unique_ptr<UinputInjector> injector;
};

struct FrenchUinputTest : UinputInjectorTest {
  FrenchUinputTest() : UinputInjectorTest("fr") {}
};

TEST_F(UinputInjectorTest, PointerMovesButtonsAndKeysGoToTheirDevices) {
  injector->point(0.5, 1.0);
  EXPECT_EQ(taken(pointer), (std::vector<Ev>{{EV_ABS, ABS_X, 32768}, {EV_ABS, ABS_Y, 65535}, kSyn}));
  injector->move(3, 0);
  EXPECT_EQ(taken(mouse), (std::vector<Ev>{{EV_REL, REL_X, 3}, kSyn}));
  injector->move(0, 0);
  EXPECT_TRUE(taken(mouse).empty());
  const KeyStroke strokes[] = {{KEY_LEFTCTRL, true}, {BTN_RIGHT, true}, {KEY_LEFTCTRL, false}};
  injector->strokes(strokes);
  EXPECT_EQ(taken(mouse), (std::vector<Ev>{{EV_KEY, BTN_RIGHT, 1}, kSyn}));
  EXPECT_EQ(taken(keyboard), (std::vector<Ev>{{EV_KEY, KEY_LEFTCTRL, 1}, kSyn, {EV_KEY, KEY_LEFTCTRL, 0}, kSyn}));
}

TEST_F(UinputInjectorTest, WheelsSendHighResolutionStepsAndWholeNotchesWhenDue) {
  injector->wheel(60, -120);
  EXPECT_EQ(taken(mouse), (std::vector<Ev>{{EV_REL, REL_WHEEL_HI_RES, 60},
                                           {EV_REL, REL_HWHEEL_HI_RES, -120},
                                           {EV_REL, REL_HWHEEL, -1},
                                           kSyn}));
  injector->wheel(90, 0);
  EXPECT_EQ(taken(mouse), (std::vector<Ev>{{EV_REL, REL_WHEEL_HI_RES, 90}, {EV_REL, REL_WHEEL, 1}, kSyn}));
  injector->wheel(-30, 0);  // back to zero: 150 - 30 = 120 was one notch, nothing new
  EXPECT_EQ(taken(mouse), (std::vector<Ev>{{EV_REL, REL_WHEEL_HI_RES, -30}, kSyn}));
}

TEST_F(UinputInjectorTest, TextTypesTheLayoutsKeysAndLogsEachCharacterItSkips) {
  LogCapture log;
  injector->text(U"aA\n\u00F1b\u20AC\u00F1");
  EXPECT_EQ(taken(keyboard), (std::vector<Ev>{{EV_KEY, KEY_A, 1}, kSyn, {EV_KEY, KEY_A, 0}, kSyn,
                                              {EV_KEY, KEY_LEFTSHIFT, 1}, kSyn, {EV_KEY, KEY_A, 1}, kSyn,
                                              {EV_KEY, KEY_A, 0}, kSyn, {EV_KEY, KEY_LEFTSHIFT, 0}, kSyn,
                                              {EV_KEY, KEY_ENTER, 1}, kSyn, {EV_KEY, KEY_ENTER, 0}, kSyn,
                                              {EV_KEY, KEY_B, 1}, kSyn, {EV_KEY, KEY_B, 0}, kSyn}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Desktop input: U+00F1 is not on the keyboard layout of the test, so uinput can't type "
                             "it; skipped.",
                             "Desktop input: U+20AC is not on the keyboard layout of the test, so uinput can't type "
                             "it; skipped."}));
}

TEST_F(FrenchUinputTest, KeysChordsAndTextFollowTheLayoutAndTheDesktopSizeComesFromTheSession) {
  // Control with the key that types "a" (the US "q" position); AltGr+E for €.
  const KeyStroke chord[] = {{KEY_RIGHTCTRL, true}, {KEY_A, true}, {KEY_A, false}, {KEY_RIGHTCTRL, false}};
  injector->strokes(chord);
  EXPECT_EQ(taken(keyboard), (std::vector<Ev>{{EV_KEY, KEY_RIGHTCTRL, 1}, kSyn, {EV_KEY, KEY_Q, 1}, kSyn,
                                              {EV_KEY, KEY_Q, 0}, kSyn, {EV_KEY, KEY_RIGHTCTRL, 0}, kSyn}));
  injector->text(U"\u20AC");
  EXPECT_EQ(taken(keyboard), (std::vector<Ev>{{EV_KEY, KEY_RIGHTALT, 1}, kSyn, {EV_KEY, KEY_E, 1}, kSyn,
                                              {EV_KEY, KEY_E, 0}, kSyn, {EV_KEY, KEY_RIGHTALT, 0}, kSyn}));
  EXPECT_FALSE(injector->screen());
  session->size = ScreenSize{3840, 1080};
  EXPECT_EQ(injector->screen()->width, 3840);
}

TEST(UsLayout, CharactersOfKeys) {
  const std::pair<uint16_t, std::optional<char32_t>> cases[] = {
      {KEY_Z, U'z'}, {KEY_1, U'1'}, {KEY_APOSTROPHE, U'\''}, {KEY_SPACE, U' '}, {KEY_SLASH, U'/'},
      {KEY_ENTER, std::nullopt}, {KEY_TAB, std::nullopt}, {KEY_LEFTSHIFT, std::nullopt}, {KEY_F1, std::nullopt},
  };
  for (auto [code, c] : cases) EXPECT_EQ(us_layout_character(code), c) << code;
}

TEST(UinputDevice, KeyboardDeclaresEveryKeyALayoutCanUse) {
  PortScript script;
  RecordingPort port(&script);
  ASSERT_EQ(create_device(port, keyboard_setup()), 0);
  for (int key : {KEY_ESC, KEY_RIGHTSHIFT, KEY_102ND, KEY_PLAYPAUSE, KEY_RIGHTALT, int{kLastLayoutKey}}) {
    EXPECT_TRUE(has(script.calls, "keybit " + std::to_string(key))) << key;
  }
  EXPECT_FALSE(has(script.calls, "keybit " + std::to_string(kLastLayoutKey + 1)));
}

class UinputPadTest : public ::testing::Test {
 protected:
  UinputPadTest()
      : pad(std::make_unique<UinputPadBus>([this]() -> std::variant<std::unique_ptr<UinputPort>, int> {
          ++opened;
          return std::make_unique<RecordingPort>(&script);
        })) {}
  // Lets a new pad settle: what was held back goes out.
  void settle() {
    pad.tick(0.0);
    pad.tick(1.0);
  }
  PortScript script;
  int opened = 0;
  LogCapture log;
  Gamepad pad;
};

// A reader of the new device (a game, SDL) opens it only once udev has told it
// about it, and misses everything written before: a tap that creates the pad waits.
TEST_F(UinputPadTest, ATapThatCreatesThePadGoesOutOnceTheNewDeviceHasSettled) {
  pad.button(0, true);
  pad.sticks(5, 0, 0, 0);
  pad.button(0, false);
  EXPECT_EQ(std::ranges::count(script.calls, std::string("create")), 1);
  EXPECT_TRUE(taken(script).empty());
  pad.tick(7.0);
  pad.tick(7.09);
  EXPECT_TRUE(taken(script).empty());
  pad.tick(7.1);
  EXPECT_EQ(taken(script), (std::vector<Ev>{{EV_KEY, BTN_SOUTH, 1}, kSyn, {EV_ABS, ABS_X, 5}, kSyn,
                                            {EV_KEY, BTN_SOUTH, 0}, kSyn}));
  pad.tick(7.2);
  EXPECT_TRUE(taken(script).empty());
  pad.button(1, true);  // settled: at once
  EXPECT_EQ(taken(script), (std::vector<Ev>{{EV_KEY, BTN_EAST, 1}, kSyn}));
}

TEST_F(UinputPadTest, FirstActionCreatesThePadAndReportsSendOnlyWhatChanged) {
  pad.button(0, true);
  settle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(std::ranges::count(script.calls, std::string("create")), 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Gamepad created (Xbox 360 controller)."}));
  EXPECT_EQ(taken(script), (std::vector<Ev>{{EV_KEY, BTN_SOUTH, 1}, kSyn}));

  // y grows downwards on the remote and on an input device; -32768 saturates on the way.
  pad.sticks(100, 200, -300, -32768);
  EXPECT_EQ(taken(script), (std::vector<Ev>{{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 200}, {EV_ABS, ABS_RX, -300},
                                            {EV_ABS, ABS_RY, -32767}, kSyn}));
  pad.sticks(100, 200, -300, -32768);
  EXPECT_TRUE(taken(script).empty());

  pad.button(15, true);  // left trigger
  pad.button(11, true);  // pad up
  pad.button(14, true);  // pad right
  EXPECT_EQ(taken(script), (std::vector<Ev>{{EV_ABS, ABS_Z, 255}, kSyn, {EV_ABS, ABS_HAT0Y, -1}, kSyn,
                                            {EV_ABS, ABS_HAT0X, 1}, kSyn}));
  pad.release();
  EXPECT_EQ(taken(script), (std::vector<Ev>{{EV_KEY, BTN_SOUTH, 0}, {EV_ABS, ABS_X, 0}, {EV_ABS, ABS_Y, 0},
                                            {EV_ABS, ABS_RX, 0}, {EV_ABS, ABS_RY, 0}, {EV_ABS, ABS_Z, 0},
                                            {EV_ABS, ABS_HAT0X, 0}, {EV_ABS, ABS_HAT0Y, 0}, kSyn}));
}

TEST_F(UinputPadTest, EveryButtonHasItsKey) {
  pad.sticks(0, 0, 0, 0);
  settle();
  const uint16_t keys[] = {BTN_SOUTH, BTN_EAST, BTN_X,    BTN_Y,      BTN_TL,    BTN_TR,
                           BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR};
  for (uint16_t button = 0; button < 11; ++button) {
    pad.button(button, true);
    EXPECT_EQ(taken(script), (std::vector<Ev>{{EV_KEY, keys[button], 1}, kSyn})) << button;
    pad.button(button, false);
    taken(script);
  }
}

// Other failures are the system's errno, named as such, not as a Windows error.
TEST_F(UinputPadTest, AFailedWriteIsLostWithItsSystemError) {
  pad.button(1, true);
  settle();
  script.write_errno = EIO;
  pad.button(1, false);
  EXPECT_EQ(log.lines().back(),
            "Gamepad: lost (SystemError(" + std::to_string(EIO) + ": " + std::strerror(EIO) + ")).");
}

TEST_F(UinputPadTest, AVanishedDeviceIsLostAndRemoved) {
  pad.button(1, true);
  settle();
  script.write_errno = ENODEV;
  pad.button(1, false);
  EXPECT_EQ(log.lines().back(), "Gamepad: lost (TargetNotReady).");
  EXPECT_EQ(script.calls.back(), "destroy");
  script.write_errno = 0;
  pad.button(2, true);
  EXPECT_TRUE(taken(script).size() == 2);  // only the first press went out
  EXPECT_EQ(opened, 1);
}

TEST(UinputPad, ADescriptorThatRefusesIoctlsGivesUpWithItsError) {
  LogCapture log;
  Gamepad pad(std::make_unique<UinputPadBus>([]() -> std::variant<std::unique_ptr<UinputPort>, int> {
    return socket_port();
  }));
  pad.button(0, true);
  pad.button(0, false);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Can't create the gamepad: SystemError(25: " +
                                                   std::string(std::strerror(ENOTTY)) + ")"}));
  EXPECT_TRUE(pad.given_up());
}

TEST(UinputPad, NoUinputAtAllGivesUpWithItsError) {
  LogCapture log;
  Gamepad pad(std::make_unique<UinputPadBus>([]() -> std::variant<std::unique_ptr<UinputPort>, int> {
    return EACCES;
  }));
  pad.sticks(1, 2, 3, 4);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Can't create the gamepad: SystemError(13: " +
                                                   std::string(std::strerror(EACCES)) + ")"}));
}

}  // namespace
}  // namespace korvel
