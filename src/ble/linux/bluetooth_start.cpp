// The Bluetooth channel on Linux: not in this build yet.
#include "ble/bluetooth_start.h"

namespace korvel {

std::optional<std::string> start_bluetooth(SharedEngine, std::chrono::steady_clock::time_point,
                                           const BluetoothInputs&) {
  return "Bluetooth LE isn't supported on Linux yet";
}

}  // namespace korvel
