/*
 * Lays out the info record byte by byte and serves slices of it. build_read_record writes two 0x02
 * bytes, a capability byte, the port low byte first, the key, an address count, four bytes per
 * address and the name cut by cut_at_character. read_value then gives what follows a read's
 * offset, so a long record is read in pieces.
 */
#include "ble/read_record.h"

#include <algorithm>

namespace korvel {

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }
}  // namespace

std::string_view cut_at_character(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // The byte after the cut starts a character unless it continues one; then
  // back up to that character's first byte so it is left out whole.
  while (end > 0 && is_continuation(text[end])) --end;
  return text.substr(0, end);
}

std::vector<uint8_t> build_read_record(const ReadRecordInputs& inputs, std::span<const Ipv4Address> addresses,
                                       std::string_view name) {
  // With no port, the count byte is written as 0 and no addresses follow.
  if (inputs.port == 0) addresses = {};
  addresses = addresses.first(std::min(addresses.size(), kRecordMaxAddresses));
  const std::string_view cut = cut_at_character(name, kRecordMaxName);

  std::vector<uint8_t> record;
  record.reserve(38 + 4 * addresses.size() + cut.size());
  record.push_back(0x02);
  record.push_back(0x02);
  record.push_back(static_cast<uint8_t>((inputs.gamepad_ready ? 0x01 : 0) | 0x02 | (inputs.pointer_ready ? 0x04 : 0)));
  // The port goes low byte first: 0x1F90 is written as 90 1F.
  record.push_back(static_cast<uint8_t>(inputs.port & 0xFF));
  record.push_back(static_cast<uint8_t>(inputs.port >> 8));
  record.insert(record.end(), inputs.key.begin(), inputs.key.end());
  record.push_back(static_cast<uint8_t>(addresses.size()));
  for (const Ipv4Address& a : addresses) record.insert(record.end(), a.begin(), a.end());
  record.insert(record.end(), cut.begin(), cut.end());
  return record;
}

std::span<const uint8_t> read_value(std::span<const uint8_t> record, uint32_t offset) {
  // An offset at or past the end gives an empty span rather than going out of range.
  if (offset >= record.size()) return record.last(0);
  return record.subspan(offset);
}

}  // namespace korvel
