// The shapes of the D-Bus values BlueZ hands over: the options of reads and
// writes, and its object list with the adapters.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "base/linux/dbus.h"
#include "base/linux/private_bus.h"
#include "ble/linux/adapter_choice.h"
#include "ble/linux/advertisement.h"
#include "ble/linux/gatt_options.h"

namespace korvel {
namespace {

// Messages are built against a connection to a private bus, then sealed and
// rewound as if they had arrived.
class Values : public ::testing::Test {
 protected:
  // The session bus address is pointed at the private daemon only for the open_bus call and is
  // unset right after, so the variable does not outlast it. open_bus returns a variant, and the
  // fixture stops unless it holds a BusPtr.
  void SetUp() override {
    ASSERT_FALSE(daemon_.address().empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", daemon_.address().c_str(), 1);
    auto opened = dbus::open_bus(dbus::BusKind::Session);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(std::holds_alternative<dbus::BusPtr>(opened));
    bus_ = std::move(std::get<dbus::BusPtr>(opened));
  }

  // Builds a method call, lets `fill` write its body, then seals the message and rewinds it to the
  // start of the body so that a parser reads it as if it had come in. Each message is sealed with
  // the next cookie, so no two share one. Failures are reported through EXPECT, but the message is
  // returned anyway.
  dbus::MessagePtr message(const std::function<int(sd_bus_message*)>& fill) {
    sd_bus_message* raw = nullptr;
    EXPECT_GE(sd_bus_message_new_method_call(bus_.get(), &raw, "org.korvel.Test", "/", "org.korvel.Test", "M"), 0);
    dbus::MessagePtr m(raw);
    EXPECT_GE(fill(m.get()), 0);
    EXPECT_GE(sd_bus_message_seal(m.get(), ++cookie_, 0), 0);
    EXPECT_GE(sd_bus_message_rewind(m.get(), 1), 0);
    return m;
  }

  testing::PrivateBus daemon_;
  dbus::BusPtr bus_;
  // Counts the messages this fixture has sealed and supplies their cookies.
  uint64_t cookie_ = 0;
};

// Each case gives a body, the expected return (compared exactly when negative, as 0 otherwise),
// the fields read_gatt_options should leave, and what write_wants_answer should say of them.
TEST_F(Values, GattOptions) {
  struct Case {
    const char* what;
    std::function<int(sd_bus_message*)> fill;
    int result;  // 0 or -EINVAL
    GattOptions expected;
    bool answered;
  };
  const Case cases[] = {
      {"empty", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); }, 0, {}, true},
      {"everything BlueZ sends",
       [](sd_bus_message* m) {
         // Six entries: offset q 22, mtu q 185, device as an object path, link s "LE", type s
         // "command", and prepare-authorize b false. Only offset, device and type are checked. A
         // "command" type is the one case expected to need no answer.
         return sd_bus_message_append(m, "a{sv}", 6, "offset", "q", 22, "mtu", "q", 185, "device", "o",
                                      "/org/bluez/hci0/dev_AA", "link", "s", "LE", "type", "s", "command",
                                      "prepare-authorize", "b", 0);
       },
       0, {22, "/org/bluez/hci0/dev_AA", "command"}, false},
      {"reliable write",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "type", "s", "reliable"); }, 0,
       {0, std::nullopt, "reliable"}, true},
      {"unknown names skipped whatever they hold",
       [](sd_bus_message* m) {
         // The unknown names hold container variants, an array of two strings and an empty
         // dictionary, so the parser must skip each whole value rather than one basic item. One of
         // the names is empty.
         return sd_bus_message_append(m, "a{sv}", 2, "x-new", "as", 2, "a", "b", "", "a{sv}", 0);
       },
       0, {}, true},
      {"offset as u32", [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "offset", "u", 1); },
       -EINVAL, {}, true},
      {"offset as text",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "offset", "s", "1"); }, -EINVAL, {},
       true},
      {"device as text",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "device", "s", "/org/bluez/x"); },
       -EINVAL, {}, true},
      {"type as a number",
       [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 1, "type", "q", 1); }, -EINVAL, {}, true},
      {"not a dictionary", [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "offset"); }, -ENXIO, {},
       true},
  };
  for (const Case& c : cases) {
    auto m = message(c.fill);
    GattOptions options;
    const int r = read_gatt_options(m.get(), options);
    // Any non-negative result counts as success here.
    EXPECT_EQ(r < 0 ? r : 0, c.result) << c.what;
    // After a failure the options are left unchecked.
    if (r < 0) continue;
    EXPECT_EQ(options.offset, c.expected.offset) << c.what;
    EXPECT_EQ(options.device, c.expected.device) << c.what;
    EXPECT_EQ(options.type, c.expected.type) << c.what;
    EXPECT_EQ(write_wants_answer(options), c.answered) << c.what;
  }
}

// One object of BlueZ's list: path, then a{sa{sv}} of its interfaces.
int append_object(sd_bus_message* m, const char* path, bool adapter, int powered, bool gatt, bool advertising) {
  // Each step runs only while r is still non-negative, so the first failure stops the rest and is
  // what gets returned.
  int r = sd_bus_message_open_container(m, 'e', "oa{sa{sv}}");
  if (r >= 0) r = sd_bus_message_append(m, "o", path);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
  if (r >= 0 && adapter) {
    // A negative `powered` writes Powered as the string "yes" instead of a boolean, to test a
    // property of the wrong type.
    r = powered < 0 ? sd_bus_message_append(m, "{sa{sv}}", "org.bluez.Adapter1", 2, "Address", "s",
                                            "00:11:22:33:44:55", "Powered", "s", "yes")
                    : sd_bus_message_append(m, "{sa{sv}}", "org.bluez.Adapter1", 2, "Address", "s",
                                            "00:11:22:33:44:55", "Powered", "b", powered);
  }
  // An object that is not an adapter carries a Device1 interface, which read_adapters must skip.
  if (r >= 0 && !adapter) r = sd_bus_message_append(m, "{sa{sv}}", "org.bluez.Device1", 1, "Connected", "b", 1);
  if (r >= 0 && gatt) r = sd_bus_message_append(m, "{sa{sv}}", "org.bluez.GattManager1", 0);
  if (r >= 0 && advertising) r = sd_bus_message_append(m, "{sa{sv}}", "org.bluez.LEAdvertisingManager1", 0);
  if (r >= 0) r = sd_bus_message_close_container(m);
  // Closes the interface array first, then the dict entry opened on the first line.
  return r < 0 ? r : sd_bus_message_close_container(m);
}

// The list mixes three adapters with one device. The expected result keeps list order (hci1, hci0,
// hci2) and drops the device. hci0 has GattManager1 but no LEAdvertisingManager1, and hci2 has a
// Powered of the wrong type, which still lists it but as not powered.
TEST_F(Values, AdaptersFromBluezsObjectList) {
  auto m = message([](sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, 'a', "{oa{sa{sv}}}");
    if (r >= 0) r = append_object(m, "/org/bluez/hci1", true, 1, true, true);
    if (r >= 0) r = append_object(m, "/org/bluez/hci1/dev_AA", false, 0, false, false);
    if (r >= 0) r = append_object(m, "/org/bluez/hci0", true, 0, true, false);
    if (r >= 0) r = append_object(m, "/org/bluez/hci2", true, -1, true, true);  // Powered of the wrong type
    return r < 0 ? r : sd_bus_message_close_container(m);
  });
  std::vector<AdapterState> adapters;
  ASSERT_GE(read_adapters(m.get(), adapters), 0);
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].path, "/org/bluez/hci1");
  // hci1 is powered and has both the GATT and advertising managers, so it is a peripheral.
  EXPECT_TRUE(adapters[0].powered && adapters[0].peripheral);
  EXPECT_EQ(adapters[1].path, "/org/bluez/hci0");
  EXPECT_FALSE(adapters[1].powered || adapters[1].peripheral);
  EXPECT_FALSE(adapters[2].powered);

  // An a{sv} body is not an object list, so reading it as one must fail.
  auto wrong = message([](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); });
  adapters.clear();
  EXPECT_LT(read_adapters(wrong.get(), adapters), 0);
}

// An adapter state is {path, powered, peripheral}. choose_adapter yields either the chosen path or
// a NoAdapter with a reason. The cases show that an adapter is picked by its number, compared as a
// number (hci2 before hci10, whatever the list order). The reason also names the lowest-numbered
// adapter: hci0 even when hci1 comes first.
TEST(AdapterChoice, FirstPoweredPeripheralElseTheReason) {
  struct Case {
    std::vector<AdapterState> adapters;
    std::string chosen_or_reason;
  };
  const Case cases[] = {
      {{}, "no Bluetooth adapter"},
      {{{"/org/bluez/hci0", false, true}}, "the Bluetooth adapter hci0 is off"},
      {{{"/org/bluez/hci1", false, true}, {"/org/bluez/hci0", false, true}}, "the Bluetooth adapter hci0 is off"},
      {{{"/org/bluez/hci0", true, false}}, "BlueZ offers no LE peripheral role on hci0"},
      {{{"/org/bluez/hci0", true, false}, {"/org/bluez/hci1", true, true}}, "/org/bluez/hci1"},
      {{{"/org/bluez/hci10", true, true}, {"/org/bluez/hci2", true, true}, {"/org/bluez/hci1", false, true}},
       "/org/bluez/hci2"},
  };
  for (const Case& c : cases) {
    const auto chosen = choose_adapter(c.adapters);
    // Folds both alternatives into one string so each case compares a single value.
    const std::string got =
        std::holds_alternative<std::string>(chosen) ? std::get<std::string>(chosen) : std::get<NoAdapter>(chosen).reason;
    EXPECT_EQ(got, c.chosen_or_reason);
  }
}

// The local name is kept to 8 bytes. "STUDIO-LAPTOP" becomes "STUDIO-L", and a multi-byte
// character that would cross byte 8 is dropped whole rather than split.
TEST(Advertisement, NameFitsBesideTheServiceUuidCutAtACharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"DESK", "DESK"},
      {"STUDIO-LAPTOP", "STUDIO-L"},
      {"B\xc3\xbcro-Rechner", "B\xc3\xbcro-Re"},      // ü is two bytes: 8 in all
      {"Caf\xc3\xa9s\xe2\x98\x95", "Caf\xc3\xa9s"},  // the 3-byte character would cross byte 8
  };
  for (const auto& [name, advertised] : cases) EXPECT_EQ(Advertisement(name).local_name(), advertised) << name;
}

}  // namespace
}  // namespace korvel
