#pragma once
// The three request handlers of the GATT service: frames written by a remote
// go to the engine, reads get the read record, and a subscription that goes
// away ends the sessions of its link.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ble/read_record.h"
#include "ble/win/com_ref.h"
#include "ble/win/gatt_abi.h"
#include "ble/win/gatt_values.h"
#include "engine/engine.h"

namespace korvel {

// Each is nothing only when memory ran out.
ComRef<abi::WriteRequestedHandler> make_write_handler(SharedEngine engine,
                                                      std::chrono::steady_clock::time_point start_time,
                                                      FactorySource factories);
ComRef<abi::ReadRequestedHandler> make_read_handler(const ReadRecordInputs& inputs, ReadSources sources,
                                                    FactorySource factories);
ComRef<abi::SubscribedClientsChangedHandler> make_subscribers_handler(SharedEngine engine);

}  // namespace korvel
