/*
 * Test doubles for the output back ends. FakeDesktop keeps every send call as one batch and
 * answers scan codes from a map. FakeBus and FakeChannel append each bus request to a shared
 * BusScript and answer with the errors scripted there. PrintTo makes gtest show mismatched records
 * readably.
 */
#pragma once
// Stand-ins for the system calls of the desktop back end and the gamepad bus.
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "output/desktop_system.h"
#include "output/input_record.h"
#include "output/pad_bus.h"

namespace korvel {

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in namespace korvel.
inline void PrintTo(const InputRecord& r, std::ostream* os) {
  char text[96];
  if (r.kind == InputKind::Mouse) {
    std::snprintf(text, sizeof text, "mouse{%d,%d,data %d,flags 0x%X}", r.dx, r.dy, r.mouse_data, r.flags);
  } else {
    std::snprintf(text, sizeof text, "key{vk 0x%X,scan 0x%X,flags 0x%X}", r.vk, r.scan, r.flags);
  }
  *os << text;
}

using Batches = std::vector<std::vector<InputRecord>>;

struct FakeDesktop final : DesktopSystem {
  Batches* batches;
  std::map<uint16_t, uint16_t> scan_codes;  // keys without an entry have none
  ScreenSize screen{1920, 1080};

  explicit FakeDesktop(Batches* out) : batches(out) {}
  // Returns the full count, so every record counts as accepted.
  uint32_t send(std::span<const InputRecord> records) override {
    batches->emplace_back(records.begin(), records.end());
    return static_cast<uint32_t>(records.size());
  }
  uint16_t scan_code(uint16_t vk) override {
    auto it = scan_codes.find(vk);
    return it == scan_codes.end() ? 0 : it->second;
  }
  ScreenSize virtual_screen() override { return screen; }
};

// What the fake bus saw and how it answers.
struct BusScript {
  std::vector<BusRequest> requests;
  std::set<uint32_t> refused_serials;       // plug-in fails with 1168 for these
  std::optional<uint32_t> wait_ready_error;
  std::optional<uint32_t> report_error;
  std::optional<uint32_t> open_error;
  // Raised by each FakeChannel constructor and lowered by its destructor, so 0 means every channel
  // opened has been destroyed.
  int channels_open = 0;
};

struct FakeChannel final : PadChannel {
  BusScript* script;
  explicit FakeChannel(BusScript* s) : script(s) { ++script->channels_open; }
  ~FakeChannel() override { --script->channels_open; }
  std::optional<uint32_t> send(const BusRequest& request) override {
    script->requests.push_back(request);
    // The serial comes from bytes 4 and 5, little-endian, where plug_in_request writes it. Only
    // plug-in requests can be refused; other codes answer their scripted error or succeed.
    const uint32_t serial = request.record[4] | request.record[5] << 8;
    if (request.code == kPlugInCode && script->refused_serials.count(serial)) return 1168;
    if (request.code == kWaitReadyCode) return script->wait_ready_error;
    if (request.code == kReportCode) return script->report_error;
    return std::nullopt;
  }
};

struct FakeBus final : PadBus {
  BusScript* script;
  explicit FakeBus(BusScript* s) : script(s) {}
  std::variant<std::unique_ptr<PadChannel>, uint32_t> open_channel() override {
    if (script->open_error) return *script->open_error;
    return std::make_unique<FakeChannel>(script);
  }
};

}  // namespace korvel
