// Temporary: the Bluetooth channel is not built yet; start-up reports it as unavailable.
#include "app/components.h"

namespace korvel {

std::optional<std::string> start_bluetooth(SharedEngine, std::chrono::steady_clock::time_point,
                                           const BluetoothInputs&) {
  return "Bluetooth support isn't built yet";
}

}  // namespace korvel
