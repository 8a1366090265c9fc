// Start-up's entry into the Bluetooth channel on Windows.
#include <windows.h>
#include <roapi.h>

#include "ble/bluetooth_start.h"
#include "ble/win/gatt_service.h"
#include "net/computer_name.h"
#include "net/local_addresses.h"

namespace korvel {

// The Windows service is never dropped and started again: `changed` is never called.
std::optional<std::string> start_bluetooth(SharedEngine engine, std::chrono::steady_clock::time_point start_time,
                                           const BluetoothInputs& inputs, BluetoothChanged) {
  // The handlers run on the system's thread pool; joining the multithreaded
  // apartment only serves the start. A failure leaves the start to report.
  RoInitialize(RO_INIT_MULTITHREADED);
  const ReadRecordInputs record{inputs.key, inputs.port, inputs.gamepad_ready, inputs.pointer_ready};
  return start_bluetooth_service(std::move(engine), start_time, record,
                                 ReadSources{[] { return local_addresses(); }, [] { return computer_name(); }});
}

}  // namespace korvel
