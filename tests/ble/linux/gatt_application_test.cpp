// The GATT application on a private bus: links followed through BlueZ's
// signals, and random writes through WriteValue.
#include "ble/linux/gatt_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "base/linux/bus_thread.h"
#include "base/linux/private_bus.h"
#include "base/log.h"
#include "output/print_sink.h"
#include "proto/frame.h"

namespace korvel {
namespace {

// The frames characteristic takes the WriteValue calls; settle() uses the info characteristic's
// ReadValue as a round trip.
constexpr const char* kFrames = "/org/korvel/app/service0/char0";
constexpr const char* kInfo = "/org/korvel/app/service0/char2";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
// Device paths named as BlueZ would name them; writes carry one as their device option, and link
// signals are emitted for them.
const char* const kPhone = "/org/bluez/hci0/dev_AA";
const char* const kWatch = "/org/bluez/hci0/dev_BB";

// Same layout as the frames the receiver parses: 0x80, the session id least significant byte
// first, then 1 and 0; parse_frame reads the id back in the random test.
std::vector<uint8_t> header_frame(uint32_t session) {
  return {0x80, uint8_t(session), uint8_t(session >> 8), uint8_t(session >> 16), uint8_t(session >> 24), 1, 0};
}

dbus::BusPtr open_session(const std::string& address) {
  // The address is set only around open_bus, so this connection goes to the private daemon and no
  // later connection inherits it.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  auto opened = dbus::open_bus(dbus::BusKind::Session);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // A failed open gives null, which SetUp's assertions catch.
  return std::holds_alternative<dbus::BusPtr>(opened) ? std::move(std::get<dbus::BusPtr>(opened)) : nullptr;
}

std::string unique_name(sd_bus* bus) {
  const char* name = nullptr;
  // Empty when the name cannot be read; SetUp treats an empty receiver name as failure.
  return sd_bus_get_unique_name(bus, &name) >= 0 ? name : "";
}

// The receiver's application on a bus thread; the test plays BlueZ on a
// connection that owns org.bluez.
class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(daemon_.address().empty());
    bluez_ = open_session(daemon_.address());
    ASSERT_TRUE(bluez_);
    // Owning org.bluez lets this connection stand in for bluetoothd, so its signals are the ones
    // the application follows.
    ASSERT_GE(sd_bus_request_name(bluez_.get(), "org.bluez", 0), 0);
    server_ = std::make_unique<dbus::BusThread>(open_session(daemon_.address()));
    // The BlueZ connection's unique name goes into the context; the stranger case below relies on
    // signals from any other sender being ignored.
    app_ = std::make_unique<GattApplication>(
        GattContext{engine_, std::chrono::steady_clock::now(), ReadRecordInputs{},
                    ReadSources{[] { return std::vector<Ipv4Address>{}; }, [] { return std::string("DESK"); }},
                    unique_name(bluez_.get())});
    // Export and watch run on the bus thread. The lambda returns the server's unique name, or ""
    // if either step failed, and get() waits for it.
    receiver_ = server_
                    ->run([this](sd_bus* bus) {
                      const int r = app_->export_objects(bus);
                      return r < 0 || app_->watch_links(bus) < 0 ? std::string() : unique_name(bus);
                    })
                    .get();
    ASSERT_FALSE(receiver_.empty());
    settle();  // the receiver's answer comes after its watch rules reached the bus
  }

  void TearDown() override {
    // The bus thread stops before the application is destroyed, so no handler can run against a
    // freed application.
    server_->stop();
    app_.reset();
  }

  // Calls WriteValue; "" for a reply, else the error's name. A write that
  // expects no reply is only sent.
  std::string write(const std::vector<uint8_t>& value, const std::function<int(sd_bus_message*)>& options,
                    bool expect_reply = true) {
    sd_bus_message* raw = nullptr;
    sd_bus_message_new_method_call(bluez_.get(), &raw, receiver_.c_str(), kFrames, kCharacteristic, "WriteValue");
    dbus::MessagePtr call(raw);
    EXPECT_GE(sd_bus_message_append_array(call.get(), 'y', value.data(), value.size()), 0);
    EXPECT_GE(options(call.get()), 0);
    if (!expect_reply) {
      // A command write gets no answer, so waiting would only run into the timeout; the call is
      // just sent.
      sd_bus_message_set_expect_reply(call.get(), 0);
      EXPECT_GE(sd_bus_send(bluez_.get(), call.get(), nullptr), 0);
      return "";
    }
    dbus::Error error;
    sd_bus_message* reply = nullptr;
    // The timeout is in microseconds: five seconds.
    sd_bus_call(bluez_.get(), call.get(), 5'000'000, error.get(), &reply);
    dbus::MessagePtr owned(reply);
    return error.name();
  }

  std::string write_from(const char* device, uint32_t session) {
    return write(header_frame(session), [device](sd_bus_message* m) {
      // Two entries: the device as an object path, and type "request", which asks for an answer.
      return sd_bus_message_append(m, "a{sv}", 2, "device", "o", device, "type", "s", "request");
    });
  }

  // A round trip after what was sent: everything before it has been handled.
  void settle() {
    dbus::Error error;
    sd_bus_message* reply = nullptr;
    // Any reply will do; its content is dropped with owned.
    EXPECT_GE(sd_bus_call_method(bluez_.get(), receiver_.c_str(), kInfo, kCharacteristic, "ReadValue", error.get(),
                                 &reply, "a{sv}", 0),
              0)
        << dbus::error_text(error.get());
    dbus::MessagePtr owned(reply);
  }

  void disconnect(sd_bus* from, const char* device) {
    // Device1 reports RSSI and Connected false, with no invalidated properties; the extra RSSI
    // entry means Connected has to be found among other entries.
    ASSERT_GE(sd_bus_emit_signal(from, device, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as",
                                 "org.bluez.Device1", 2, "RSSI", "n", -60, "Connected", "b", 0, 0),
              0);
  }

  std::set<uint32_t> sessions() {
    // The bus thread changes the engine, so its sessions are read under its lock.
    std::lock_guard guard(engine_->lock);
    std::set<uint32_t> ids;
    for (const auto& [id, session] : engine_->engine.sessions) ids.insert(id);
    return ids;
  }

  LogCapture log_;
  testing::PrivateBus daemon_;
  SharedEngine engine_ = std::make_shared<LockedEngine>(std::make_unique<PrintSink>(16.0 / 9.0), SessionKey{}, 1.0);
  dbus::BusPtr bluez_;
  std::unique_ptr<dbus::BusThread> server_;
  std::unique_ptr<GattApplication> app_;
  std::string receiver_;
};

TEST_F(Application, LinksEndWhenTheirDeviceDisconnectsGoesAwayOrBluezLeaves) {
  // A phone and a watch each write, tying one session to each device's link; 0xC1 below has none.
  ASSERT_EQ(write_from(kPhone, 0xA1), "");
  ASSERT_EQ(write_from(kWatch, 0xB1), "");
  {
    std::lock_guard guard(engine_->lock);
    engine_->engine.take_payload(header_frame(0xC1), std::nullopt, 1.0);  // Wi-Fi only
  }
  ASSERT_EQ(sessions(), (std::set<uint32_t>{0xA1, 0xB1, 0xC1}));

  // Still connected, an unknown device, a device that only lost a service,
  // and a stranger on the bus claiming the phone left: nothing ends.
  ASSERT_GE(sd_bus_emit_signal(bluez_.get(), kPhone, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               "sa{sv}as", "org.bluez.Device1", 1, "Connected", "b", 1, 0),
            0);
  // Connected false for a device that never wrote ends nothing.
  disconnect(bluez_.get(), "/org/bluez/hci0/dev_CC");
  // Removing only GattService1 leaves the watch's Device1 in place, so its link stays.
  ASSERT_GE(sd_bus_emit_signal(bluez_.get(), "/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", "oas",
                               kWatch, 1, "org.bluez.GattService1"),
            0);
  dbus::BusPtr stranger = open_session(daemon_.address());
  disconnect(stranger.get(), kPhone);
  // Flushed so the stranger's signal is out before settle's call on bluez_.
  sd_bus_flush(stranger.get());
  settle();
  EXPECT_EQ(sessions(), (std::set<uint32_t>{0xA1, 0xB1, 0xC1}));

  disconnect(bluez_.get(), kPhone);
  settle();
  // Only the phone's Connected false, sent from the BlueZ connection, ends 0xA1.
  EXPECT_EQ(sessions(), (std::set<uint32_t>{0xB1, 0xC1}));
  bool logged = false;
  // The id appears as eight hex digits.
  for (const std::string& line : log_.lines()) logged |= line == "session 000000a1: gone (Bluetooth link closed)";
  EXPECT_TRUE(logged);

  // Removing Device1 itself means the watch went away, which ends 0xB1.
  ASSERT_GE(sd_bus_emit_signal(bluez_.get(), "/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", "oas",
                               kWatch, 2, "org.freedesktop.DBus.Properties", "org.bluez.Device1"),
            0);
  settle();
  EXPECT_EQ(sessions(), (std::set<uint32_t>{0xC1}));

  // The phone comes back; then bluetoothd leaves the bus, and every link with it.
  ASSERT_EQ(write_from(kPhone, 0xA2), "");
  // Releasing org.bluez stands for bluetoothd leaving; 0xA2 has to end with it, while the unlinked
  // 0xC1 stays.
  ASSERT_GE(sd_bus_release_name(bluez_.get(), "org.bluez"), 0);
  settle();
  EXPECT_EQ(sessions(), (std::set<uint32_t>{0xC1}));
}

// Random values and random option dictionaries through WriteValue: every call
// is answered as its options say, nothing crashes, and a session appears only
// for a write with a device whose value is a frame with a session id.
TEST_F(Application, RandomWritesNeverMakeASessionFromAnInvalidWrite) {
  // A fixed seed makes every run send the same writes.
  std::mt19937 random(20261213);
  // Returns a value from 0 to n-1.
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const names[] = {"offset", "device", "type", "mtu", "link", "prepare-authorize", "zz"};
  const char* const devices[] = {kPhone, kWatch, "/org/bluez/hci0/dev_CC"};
  const char* const types[] = {"command", "request", "reliable", "", "x"};
  // q, o and s are the only signatures the rule accepts, for offset, device and type in that
  // order; u and b are never accepted.
  const char signatures[] = {'q', 'o', 's', 'u', 'b'};
  // Id 0 never makes a session (see the check on session_id below), and 0xFFFFFFFF tries the top
  // of the range.
  const uint32_t ids[] = {0, 1, 0xA1, 0xB1, 0xFFFFFFFF};

  std::map<uint32_t, std::string> expected;  // session id → the device of its latest valid write
  for (int i = 0; i < 1500; ++i) {
    std::vector<uint8_t> value;
    // Three kinds of value: up to 39 random bytes; a header frame with up to 11 random bytes after
    // it; or a header frame with a fixed tail and one bit flipped, which may or may not still
    // parse.
    switch (pick(3)) {
      case 0:
        value.resize(pick(40));
        for (auto& b : value) b = static_cast<uint8_t>(random());
        break;
      case 1:
        value = header_frame(ids[pick(5)]);
        for (int n = pick(12); n > 0; --n) value.push_back(static_cast<uint8_t>(random()));
        break;
      default:
        value = header_frame(ids[pick(5)]);
        value.insert(value.end(), {4, 7, 1, 0, 6, '{', '}', '!', 0});
        value[pick(static_cast<int>(value.size()))] ^= static_cast<uint8_t>(1u << pick(8));
    }

    struct Entry {
      const char* name;
      char signature;
      int choice;
    };
    std::vector<Entry> entries;
    // Up to four entries, and names may repeat. The model keeps the last device and type, and any
    // one wrong signature makes the whole write invalid.
    for (int n = pick(5); n > 0; --n) entries.push_back({names[pick(7)], signatures[pick(5)], pick(5)});

    // The rule: offset q, device o and type s when present; a device is needed.
    bool valid = true;
    std::optional<std::string> device;
    std::optional<std::string> type;
    for (const Entry& e : entries) {
      const std::string name = e.name;
      if (name == "offset") valid &= e.signature == 'q';
      if (name == "device") {
        valid &= e.signature == 'o';
        // choice runs from 0 to 4 and there are three devices, hence the modulo; types has five
        // entries, so choice indexes it directly.
        device = devices[e.choice % 3];
      }
      if (name == "type") {
        valid &= e.signature == 's';
        type = types[e.choice];
      }
    }
    valid &= device.has_value();
    // Only a valid command write goes unanswered. For example, device o with type s "command" is
    // just sent, while the same with offset as b still gets an error.
    const bool answered = !(valid && type == "command");

    const std::string error = write(
        value,
        [&](sd_bus_message* m) {
          // Building stops at the first failure and hands the negative result to write's check.
          int r = sd_bus_message_open_container(m, 'a', "{sv}");
          for (const Entry& e : entries) {
            if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(m, "s", e.name);
            if (r < 0) break;
            switch (e.signature) {
              // Offsets run from 0 to 4000 in steps of 1000.
              case 'q': r = sd_bus_message_append(m, "v", "q", static_cast<uint16_t>(e.choice * 1000)); break;
              case 'o': r = sd_bus_message_append(m, "v", "o", devices[e.choice % 3]); break;
              case 's': r = sd_bus_message_append(m, "v", "s", types[e.choice]); break;
              case 'u': r = sd_bus_message_append(m, "v", "u", static_cast<uint32_t>(e.choice)); break;
              default: r = sd_bus_message_append(m, "v", "b", e.choice & 1); break;
            }
            if (r >= 0) r = sd_bus_message_close_container(m);
          }
          return r < 0 ? r : sd_bus_message_close_container(m);
        },
        answered);
    // An invalid write has to be rejected even when its type says command, since answered was true
    // for it.
    EXPECT_EQ(error, valid ? "" : "org.bluez.Error.InvalidArguments") << "write " << i;

    const auto frame = parse_frame(value);
    // Only a valid write whose value parses with a nonzero id should make a session, linked to the
    // device of the latest such write.
    if (valid && frame && frame->session_id != 0) expected[frame->session_id] = *device;
  }
  // The unanswered writes were only sent, so a round trip has to pass before the engine is read.
  settle();

  std::lock_guard guard(engine_->lock);
  std::map<uint32_t, std::string> made;
  for (const auto& [id, session] : engine_->engine.sessions) {
    // "(none)" marks a session without a link; expected never holds that, so any such session
    // fails the comparison.
    made[id] = session.link ? std::string(session.link->begin(), session.link->end()) : "(none)";
  }
  EXPECT_EQ(made, expected);
  // Guards against a run that makes so few sessions that the comparison proves little.
  EXPECT_GE(expected.size(), 2u) << "the run should make some sessions";
}

}  // namespace
}  // namespace korvel
