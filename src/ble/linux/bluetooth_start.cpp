// The Bluetooth channel on Linux: the GATT service and its advertisement
// published through BlueZ on the system bus.
#include "ble/bluetooth_start.h"

#include <chrono>
#include <memory>

#include "base/linux/bus_call.h"
#include "base/linux/bus_thread.h"
#include "ble/linux/adapter_choice.h"
#include "ble/linux/advertisement.h"
#include "ble/linux/gatt_application.h"
#include "net/computer_name.h"
#include "net/local_addresses.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Every wait at start-up is bounded, so that a stuck bus costs a few seconds of
// Bluetooth, never the Wi-Fi channel.
constexpr uint64_t kCallTimeoutUs = 4'000'000;
constexpr auto kAnswerWait = 6s;

struct BluetoothService {
  std::unique_ptr<dbus::BusThread> thread;
  std::unique_ptr<GattApplication> application;
  std::unique_ptr<Advertisement> advertisement;

  ~BluetoothService() {
    // The connection goes first: nothing may call into the objects below afterwards.
    if (thread) thread->stop();
  }
};

// The outcome of one call, or a timeout's error when no outcome arrived in time.
dbus::CallOutcome await(std::future<dbus::CallOutcome> pending) {
  if (pending.wait_for(kAnswerWait) != std::future_status::ready) {
    return {false, "org.freedesktop.DBus.Error.Timeout", "no answer in time"};
  }
  return pending.get();
}

std::function<int(sd_bus*, sd_bus_message**)> bluez_call(std::string path, const char* interface, const char* member,
                                                          const char* object = nullptr) {
  return [path = std::move(path), interface, member, object](sd_bus* bus, sd_bus_message** call) {
    int r = sd_bus_message_new_method_call(bus, call, "org.bluez", path.c_str(), interface, member);
    if (r < 0 || !object) return r;
    return sd_bus_message_append(*call, "oa{sv}", object, 0);
  };
}

struct Listing {
  std::string bluez;  // org.bluez's unique name
  int read_result = 0;
  std::vector<AdapterState> adapters;
};

std::optional<std::string> start(BluetoothService& service, SharedEngine engine,
                                 std::chrono::steady_clock::time_point start_time, const BluetoothInputs& inputs) {
  auto opened = dbus::open_bus(dbus::BusKind::System, kCallTimeoutUs);
  if (auto* failure = std::get_if<dbus::OpenFailure>(&opened)) {
    return "can't reach the system bus: " + failure->text;
  }
  service.thread = std::make_unique<dbus::BusThread>(std::move(std::get<dbus::BusPtr>(opened)));
  dbus::BusThread& thread = *service.thread;

  auto listing = std::make_shared<Listing>();
  const auto listed = await(dbus::call_async(
      thread, bluez_call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"),
      [listing](sd_bus_message* reply) {
        listing->bluez = sd_bus_message_get_sender(reply) ? sd_bus_message_get_sender(reply) : "";
        listing->read_result = read_adapters(reply, listing->adapters);
      },
      kCallTimeoutUs));
  if (!listed.answered) {
    if (listed.error_name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        listed.error_name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
      return "no org.bluez on the system bus: is bluetoothd running?";
    }
    return "BlueZ didn't list its objects: " + listed.error;
  }
  if (listing->read_result < 0) return "BlueZ's object list doesn't parse: " + dbus::errno_text(listing->read_result);
  const auto chosen = choose_adapter(listing->adapters);
  if (auto* none = std::get_if<NoAdapter>(&chosen)) return none->reason;
  const std::string& adapter = std::get<std::string>(chosen);

  service.application = std::make_unique<GattApplication>(GattContext{
      std::move(engine), start_time, ReadRecordInputs{inputs.key, inputs.port, inputs.gamepad_ready,
                                                      inputs.pointer_ready},
      ReadSources{[] { return local_addresses(); }, [] { return computer_name(); }}, listing->bluez});
  service.advertisement = std::make_unique<Advertisement>(computer_name());
  auto exporting = thread.run([&service](sd_bus* bus) {
    int r = service.application->export_objects(bus);
    if (r >= 0) r = service.application->watch_links(bus);
    if (r >= 0) r = service.advertisement->export_object(bus);
    return r;
  });
  if (exporting.wait_for(kAnswerWait) != std::future_status::ready) return "the bus thread doesn't answer";
  if (const int r = exporting.get(); r < 0) return "can't publish the GATT objects: " + dbus::errno_text(r);

  // Asynchronous: BlueZ reads the application's objects before it answers.
  const auto registered = await(dbus::call_async(
      thread, bluez_call(adapter, "org.bluez.GattManager1", "RegisterApplication", kApplicationPath), {},
      kCallTimeoutUs));
  if (!registered.answered) return "BlueZ refused the GATT service: " + registered.error;

  const auto advertised = await(dbus::call_async(
      thread, bluez_call(adapter, "org.bluez.LEAdvertisingManager1", "RegisterAdvertisement", kAdvertisementPath),
      {}, kCallTimeoutUs));
  if (!advertised.answered) return "BlueZ refused the advertisement: " + advertised.error;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> start_bluetooth(SharedEngine engine, std::chrono::steady_clock::time_point start_time,
                                           const BluetoothInputs& inputs) {
  auto service = std::make_unique<BluetoothService>();
  if (auto failure = start(*service, std::move(engine), start_time, inputs)) {
    return failure;  // closing the connection withdraws whatever BlueZ had taken
  }
  // Published until the process ends.
  [[maybe_unused]] static BluetoothService* const running = service.release();
  return std::nullopt;
}

}  // namespace korvel
