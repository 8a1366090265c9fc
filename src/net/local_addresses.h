#pragma once
// The IPv4 addresses the receiver reports for this computer.
#include <optional>
#include <string>
#include <vector>

#include "net/socket.h"

namespace korvel {

using LocalAddresses = std::vector<Ipv4Address>;

// The route probe's address first, then the host name's addresses; usable ones only, each once.
LocalAddresses local_addresses();

// Neither 0.x.x.x, nor loopback 127.x.x.x, nor link-local 169.254.x.x.
bool usable_address(const Ipv4Address& address);
LocalAddresses gather_addresses(const std::optional<Ipv4Address>& routed, const std::vector<Ipv4Address>& resolved);
// "192.168.1.5, 10.0.0.2", or "no network" for an empty list.
std::string address_text(const LocalAddresses& addresses);

}  // namespace korvel
