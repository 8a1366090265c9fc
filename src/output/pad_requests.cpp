#include "output/pad_requests.h"

namespace korvel {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Every record starts with its own size in bytes.
BusRequest two_words(uint32_t code, uint32_t second) {
  BusRequest r{code, {}};
  put32(r.record, 8);
  put32(r.record, second);
  return r;
}

}  // namespace

BusRequest plug_in_request(uint32_t serial, uint16_t vendor_id, uint16_t product_id) {
  BusRequest r{kPlugInCode, {}};
  put32(r.record, 16);
  put32(r.record, serial);
  put32(r.record, 0);  // target type: Xbox 360 wired
  put16(r.record, vendor_id);
  put16(r.record, product_id);
  return r;
}

BusRequest unplug_request(uint32_t serial) { return two_words(kUnplugCode, serial); }
BusRequest version_request() { return two_words(kVersionCode, 1); }
BusRequest wait_ready_request(uint32_t serial) { return two_words(kWaitReadyCode, serial); }

BusRequest report_request(uint32_t serial, const PadReport& report) {
  BusRequest r{kReportCode, {}};
  put32(r.record, 20);
  put32(r.record, serial);
  const auto bytes = report.bytes();
  r.record.insert(r.record.end(), bytes.begin(), bytes.end());
  return r;
}

}  // namespace korvel
