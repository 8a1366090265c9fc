/*
 * Collects the sessions whose Bluetooth link has no live subscription; sessions without a link are
 * never listed.
 */
#include "ble/link_sessions.h"

namespace korvel {

std::vector<uint32_t> sessions_with_closed_links(const std::map<uint32_t, Session>& sessions,
                                                 const std::set<LinkId>& subscribed) {
  std::vector<uint32_t> closed;
  for (const auto& [id, session] : sessions) {
    if (session.link && !subscribed.contains(*session.link)) closed.push_back(id);
  }
  return closed;
}

}  // namespace korvel
