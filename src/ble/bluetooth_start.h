#pragma once
// What start-up asks of the Bluetooth channel, implemented per platform.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "proto/datagram.h"

namespace korvel {

struct BluetoothInputs {
  SessionKey key{};
  uint16_t port = 0;
  bool gamepad_ready = false;
  bool pointer_ready = false;
};

// Later changes of a started channel: nothing once it advertises again, else
// why it doesn't. Called on a thread of the channel.
using BluetoothChanged = std::function<void(std::optional<std::string> problem)>;

// Starts the GATT service. Nothing on success, else the failure's text
// ("{message} (0x80040154)"). A service that the system drops later (Linux:
// bluetoothd restarting, the adapter going) is registered again when it can be,
// and `changed` hears of both.
std::optional<std::string> start_bluetooth(SharedEngine engine, std::chrono::steady_clock::time_point start_time,
                                           const BluetoothInputs& inputs, BluetoothChanged changed);

}  // namespace korvel
