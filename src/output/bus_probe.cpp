/*
 * Walks the bus interfaces by index until select finds none, keeping the first that opens and
 * accepts the version.
 */
#include "output/bus_probe.h"

namespace korvel {

std::optional<PadError> find_bus(BusProbeSteps& steps) {
  PadError remembered{PadError::Kind::BusNotFound};
  for (uint32_t index = 0; steps.select(index); ++index) {
    if (auto code = steps.read_path()) {
      remembered = {PadError::Kind::WinError, *code};
      continue;
    }
    if (auto code = steps.open()) {
      remembered = {PadError::Kind::BusAccessFailed, *code};
      continue;
    }
    if (steps.version_accepted()) return std::nullopt;
    // Example: interface 0 fails to open with code 5, then interface 1 refuses the version; the
    // result is BusVersionMismatch, not the access error.
    remembered = {PadError::Kind::BusVersionMismatch};
  }
  return remembered;
}

std::string probe_log_line(const std::optional<PadError>& failure) {
  // Success line, else the gamepad-off line with the error text.
  if (!failure) return "Gamepad: ready (ViGEmBus found).";
  return "Gamepad: off. It needs the ViGEmBus driver, which isn't installed (" + pad_error_text(*failure) + ").";
}

}  // namespace korvel
