// The Bluetooth channel on Linux: the GATT service and its advertisement
// published through BlueZ on the system bus.
#include "ble/bluetooth_start.h"

#include <chrono>
#include <future>
#include <memory>

#include "base/linux/bus_thread.h"
#include "ble/linux/advertisement.h"
#include "ble/linux/bluez_registration.h"
#include "ble/linux/gatt_application.h"
#include "net/computer_name.h"
#include "net/local_addresses.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Every wait at start-up is bounded, so that a stuck bus costs a few seconds of
// Bluetooth, never the Wi-Fi channel: each call times out, and the start waits
// for its three calls at most.
constexpr uint64_t kCallTimeoutUs = 4'000'000;
constexpr auto kStartWait = 18s;

struct BluetoothService {
  std::unique_ptr<dbus::BusThread> thread;
  std::unique_ptr<GattApplication> application;
  std::unique_ptr<Advertisement> advertisement;
  std::unique_ptr<BluezRegistration> registration;

  ~BluetoothService() {
    // The connection goes first: nothing may call into the objects below afterwards.
    if (thread) thread->stop();
  }
};

RegistrationOutcome start(BluetoothService& service, SharedEngine engine,
                          std::chrono::steady_clock::time_point start_time, const BluetoothInputs& inputs,
                          BluetoothChanged changed) {
  auto opened = dbus::open_bus(dbus::BusKind::System, kCallTimeoutUs);
  if (auto* failure = std::get_if<dbus::OpenFailure>(&opened)) {
    return {"can't reach the system bus: " + failure->text};
  }
  service.thread = std::make_unique<dbus::BusThread>(std::move(std::get<dbus::BusPtr>(opened)));
  service.application = std::make_unique<GattApplication>(GattContext{
      std::move(engine), start_time,
      ReadRecordInputs{inputs.key, inputs.port, inputs.gamepad_ready, inputs.pointer_ready},
      ReadSources{[] { return local_addresses(); }, [] { return computer_name(); }}, ""});
  service.advertisement = std::make_unique<Advertisement>(computer_name());
  service.registration = std::make_unique<BluezRegistration>(*service.application, *service.advertisement,
                                                             kCallTimeoutUs, std::move(changed));

  auto outcome = std::make_shared<std::promise<RegistrationOutcome>>();
  auto started = outcome->get_future();
  service.thread->post([&service, outcome](sd_bus* bus) {
    int r = service.application->export_objects(bus);
    if (r >= 0) r = service.application->watch_links(bus);
    if (r >= 0) r = service.advertisement->export_object(bus);
    if (r >= 0) r = service.registration->watch(bus);
    if (r < 0) return outcome->set_value({"can't publish the GATT objects: " + dbus::errno_text(r)});
    service.registration->start(bus, [outcome](const RegistrationOutcome& o) { outcome->set_value(o); });
  });
  if (started.wait_for(kStartWait) != std::future_status::ready) return {"BlueZ didn't answer in time"};
  return started.get();
}

}  // namespace

std::optional<std::string> start_bluetooth(SharedEngine engine, std::chrono::steady_clock::time_point start_time,
                                           const BluetoothInputs& inputs, BluetoothChanged changed) {
  auto service = std::make_unique<BluetoothService>();
  const RegistrationOutcome outcome = start(*service, std::move(engine), start_time, inputs, std::move(changed));
  if (outcome.failure && !outcome.waiting) {
    return outcome.failure;  // closing the connection withdraws whatever BlueZ had taken
  }
  // Published until the process ends, registered once BlueZ and an adapter are
  // there, and again whenever BlueZ drops it.
  [[maybe_unused]] static BluetoothService* const running = service.release();
  return outcome.failure;
}

}  // namespace korvel
