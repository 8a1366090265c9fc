#pragma once
// The receiver's GATT service: one primary service with the frames, link and
// info characteristics, advertised as connectable and discoverable.
#include <chrono>
#include <optional>
#include <string>

#include "ble/read_record.h"
#include "ble/win/gatt_handlers.h"
#include "engine/engine.h"

namespace korvel {

// Creates the service, registers the three handlers and starts advertising;
// on success the service runs until the process ends. On failure nothing stays
// published and the first failing call's text is returned.
std::optional<std::string> start_bluetooth_service(SharedEngine engine,
                                                   std::chrono::steady_clock::time_point start_time,
                                                   const ReadRecordInputs& inputs, ReadSources sources);

}  // namespace korvel
