/*
 * Lists this computer's usable IPv4 addresses and formats them as text. The route probe's address
 * comes first, then the resolver's addresses for the computer name, each kept once.
 */
#include "net/local_addresses.h"

#include <algorithm>

#include "net/computer_name.h"

namespace korvel {
namespace {

// The address of the interface that would carry traffic to a documentation
// address (192.0.2.1, port 9); connecting a UDP socket sends nothing.
std::optional<Ipv4Address> route_probe() {
  auto opened = open_udp_socket();
  auto* socket = std::get_if<UdpSocket>(&opened);
  if (socket == nullptr) return std::nullopt;
  // Any address and a port the system picks; any failed step here gives no address.
  if (bind_socket(*socket, {0, 0, 0, 0}, 0)) return std::nullopt;
  if (connect_socket(*socket, {192, 0, 2, 1}, 9)) return std::nullopt;
  const auto name = local_name(*socket);
  if (const auto* n = std::get_if<SocketName>(&name)) return n->address;
  return std::nullopt;
}

}  // namespace

bool usable_address(const Ipv4Address& a) { return a[0] != 0 && a[0] != 127 && !(a[0] == 169 && a[1] == 254); }

LocalAddresses gather_addresses(const std::optional<Ipv4Address>& routed, const std::vector<Ipv4Address>& resolved) {
  LocalAddresses list;
  const auto add = [&](const Ipv4Address& a) {
    if (usable_address(a) && std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
  };
  if (routed) add(*routed);
  for (const auto& a : resolved) add(a);
  return list;
}

LocalAddresses local_addresses() { return gather_addresses(route_probe(), resolve_ipv4(computer_name())); }

std::string address_text(const LocalAddresses& addresses) {
  if (addresses.empty()) return "no network";
  std::string text;
  for (const auto& a : addresses) {
    if (!text.empty()) text += ", ";
    // uint8_t is promoted to int in to_string, so each octet comes out as digits, not as a
    // character.
    text += std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
  }
  return text;
}

}  // namespace korvel
