#include "output/pad_error.h"

#include <cstring>

namespace korvel {

std::string pad_error_text(const PadError& error) {
  using Kind = PadError::Kind;
  switch (error.kind) {
    case Kind::WinError: return "WinError(" + std::to_string(error.code) + ")";
    case Kind::SystemError:
      return "SystemError(" + std::to_string(error.code) + ": " + std::strerror(static_cast<int>(error.code)) + ")";
    case Kind::BusNotFound: return "BusNotFound";
    case Kind::BusAccessFailed: return "BusAccessFailed(" + std::to_string(error.code) + ")";
    case Kind::BusVersionMismatch: return "BusVersionMismatch";
    case Kind::NoFreeSlot: return "NoFreeSlot";
    case Kind::AlreadyConnected: return "AlreadyConnected";
    case Kind::NotPluggedIn: return "NotPluggedIn";
    case Kind::TargetNotReady: return "TargetNotReady";
  }
  return "WinError(" + std::to_string(error.code) + ")";
}

}  // namespace korvel
