#pragma once
// What start-up asks of the Bluetooth channel, implemented per platform.
#include <chrono>
#include <cstdint>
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

// Starts the GATT service. Nothing on success, else the failure's text
// ("{message} (0x80040154)").
std::optional<std::string> start_bluetooth(SharedEngine engine, std::chrono::steady_clock::time_point start_time,
                                           const BluetoothInputs& inputs);

}  // namespace korvel
