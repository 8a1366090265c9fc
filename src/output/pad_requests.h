#pragma once
// The five I/O control requests of the gamepad bus driver and their records.
#include <cstdint>
#include <vector>

#include "output/pad_report.h"

namespace korvel {

// Device type FILE_DEVICE_BUS_EXTENDER, METHOD_BUFFERED, write access.
constexpr uint32_t bus_control_code(uint32_t function) { return (0x2Au << 16) | (2u << 14) | (function << 2); }

inline constexpr uint32_t kPlugInCode = bus_control_code(0x801);
inline constexpr uint32_t kUnplugCode = bus_control_code(0x802);
inline constexpr uint32_t kVersionCode = bus_control_code(0x803);
inline constexpr uint32_t kWaitReadyCode = bus_control_code(0x804);
inline constexpr uint32_t kReportCode = bus_control_code(0xA02);

inline constexpr uint16_t kPadVendorId = 0x045E;   // Microsoft
inline constexpr uint16_t kPadProductId = 0x028E;  // Xbox 360 wired controller

inline constexpr uint32_t kErrorDevNotExist = 55;
inline constexpr uint32_t kErrorInvalidParameter = 87;

struct BusRequest {
  uint32_t code = 0;
  std::vector<uint8_t> record;
  friend bool operator==(const BusRequest&, const BusRequest&) = default;
};

BusRequest plug_in_request(uint32_t serial, uint16_t vendor_id, uint16_t product_id);
BusRequest unplug_request(uint32_t serial);
BusRequest version_request();
BusRequest wait_ready_request(uint32_t serial);
BusRequest report_request(uint32_t serial, const PadReport& report);

}  // namespace korvel
