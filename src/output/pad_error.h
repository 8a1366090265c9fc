#pragma once
// What can go wrong between the receiver and the gamepad bus driver.
#include <cstdint>
#include <string>

namespace korvel {

struct PadError {
  enum class Kind : uint8_t {
    WinError,            // a Windows call failed with `code`
    SystemError,         // a Linux system call failed with errno `code`
    BusNotFound,         // no bus interface at all
    BusAccessFailed,     // opening the bus interface failed with `code`
    BusVersionMismatch,  // the bus refused the version request
    NoFreeSlot,          // no serial number from 1 to 65534 was accepted
    AlreadyConnected,    // plug-in for a target that already has a serial number
    NotPluggedIn,        // a request for a target without a serial number
    TargetNotReady,      // a report failed with ERROR_DEV_NOT_EXIST
  };
  Kind kind = Kind::BusNotFound;
  uint32_t code = 0;  // only for WinError, SystemError and BusAccessFailed
  friend bool operator==(const PadError&, const PadError&) = default;
};

// The name the log lines show: "BusNotFound", "WinError(5)", "BusAccessFailed(2)",
// "SystemError(5: Input/output error)".
std::string pad_error_text(const PadError& error);

}  // namespace korvel
