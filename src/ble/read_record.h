#pragma once
// The record that the info characteristic serves: what a remote needs to reach
// the receiver over Wi-Fi (port, key, addresses) and its name and capabilities.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/datagram.h"

namespace korvel {

// Fixed for the life of the process: copies taken when the service starts.
struct ReadRecordInputs {
  SessionKey key{};
  uint16_t port = 0;  // 0 when the Wi-Fi channel is off
  bool gamepad_ready = false;
  bool pointer_ready = false;
};

using Ipv4Address = std::array<uint8_t, 4>;  // first octet first

// What a read asks anew each time: the local IPv4 addresses and the computer's name.
struct ReadSources {
  std::function<std::vector<Ipv4Address>()> addresses;
  std::function<std::string()> name;
};

constexpr size_t kRecordMaxAddresses = 8;
constexpr size_t kRecordMaxName = 40;

// The longest prefix of UTF-8 text that fits max_bytes without splitting a character.
std::string_view cut_at_character(std::string_view text, size_t max_bytes);

// The whole record (38 to 110 bytes). Addresses beyond the eighth are left out,
// and all of them when the port is 0.
std::vector<uint8_t> build_read_record(const ReadRecordInputs& inputs, std::span<const Ipv4Address> addresses,
                                       std::string_view name);

// What a read at this offset answers: the record from the offset to its end,
// empty at or past the end.
std::span<const uint8_t> read_value(std::span<const uint8_t> record, uint32_t offset);

}  // namespace korvel
