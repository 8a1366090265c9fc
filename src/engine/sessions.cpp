// The session table, steering and the sequence rules.
#include <algorithm>
#include <string>

#include "base/log.h"
#include "engine/engine.h"

namespace korvel {

// The frame's time becomes the engine clock before the session is looked up, so a new session
// starts with last_seen at this frame's time.
void Engine::handle_frame(const Frame& frame, Transport transport, Link link, double time) {
  now = time;
  (transport == Transport::Bluetooth ? frames_bluetooth : frames_wifi) += 1;

  Session& session = session_for(frame.session_id, transport);
  session.last_seen = now;
  // The link is copied only when it is given and differs from the stored one.
  if (link && (!session.link || !std::ranges::equal(*session.link, *link))) {
    session.link.emplace(link->begin(), link->end());
  }

  // Events act even when the frame's continuous state turns out stale.
  for (const Event& event : frame.events) {
    // Events are filtered by their own sequence, separately from frame.seq, so a repeated frame
    // applies no event twice. Each event's totals are applied before the event is dispatched.
    if (session.event_seq && !seq_newer(event.seq, *session.event_seq)) continue;
    session.event_seq = event.seq;
    apply_totals(frame.session_id, event.totals);
    dispatch_event(frame.session_id, event);
  }

  // Nothing in dispatch ends a session, so the reference is still valid.
  if (session.frame_seq && !seq_newer(frame.seq, *session.frame_seq)) return;
  // Only a frame newer than the last one, in wrapping 16-bit order, gets here; older frames stop
  // after their events.
  session.frame_seq = frame.seq;

  // The transport changes, and the change is logged, only for frames that carry continuous state.
  // A frame with events alone on the other channel leaves it as it was.
  if (frame.totals || frame.air || frame.sticks) {
    if (session.transport != transport) {
      session.transport = transport;
      log_line("session " + session_text(session.id) + ": now on " + std::string(transport_name(transport)));
    }
  }
  if (frame.totals) apply_totals(frame.session_id, *frame.totals);
  // Sessions that do not steer still update their totals baseline above, but air samples and
  // sticks from them are dropped.
  if (!steers(frame.session_id)) return;
  if (frame.air) air_sample(frame.air->yaw, frame.air->pitch, frame.air->time_ms);
  if (frame.sticks) {
    pad_used = true;
    sink_->pad_sticks(frame.sticks->left_x, frame.sticks->left_y, frame.sticks->right_x, frame.sticks->right_y);
  }
}

Session& Engine::session_for(uint32_t id, Transport transport) {
  if (auto found = sessions.find(id); found != sessions.end()) return found->second;

  // An id is in retired_order exactly when it is in retired: only then is the
  // order list searched, so new ids cost no walk over a full table.
  RetiredSession earlier;
  // A returning id gets its retired event sequence and counter back, so old events and datagrams
  // replayed after a reconnect stay refused.
  if (auto old = retired.find(id); old != retired.end()) {
    earlier = old->second;
    retired.erase(old);
    std::erase(retired_order, id);
  }

  sessions_created += 1;
  Session& session = sessions[id];
  session.id = id;
  session.last_seen = now;
  // created is a running count rather than a time, and hand_over_steering picks the largest.
  session.created = sessions_created;
  session.event_seq = earlier.event_seq;
  session.last_counter = earlier.last_counter;
  log_line("session " + session_text(id) + ": new, over " + std::string(transport_name(transport)));
  return session;
}

void Engine::end_session(uint32_t id, std::string_view reason) {
  auto found = sessions.find(id);
  if (found == sessions.end()) return;
  // The session is moved out before erasing, so retire can still read it after the map entry is
  // gone.
  const Session session = std::move(found->second);
  sessions.erase(found);
  retire(session);
  log_line("session " + session_text(id) + ": gone (" + std::string(reason) + ")");
  // Keys and buttons are released before another session steers, so nothing the leaving session
  // pressed stays held.
  if (steers(id)) {
    release_all();
    hand_over_steering();
  }
}

void Engine::retire(const Session& session) {
  // The oldest retired ids are dropped first to keep at most kRetiredLimit. A dropped id counts as
  // never seen again, so its counters may restart anywhere.
  while (retired_order.size() >= kRetiredLimit) {
    retired.erase(retired_order.front());
    retired_order.pop_front();
  }
  retired[session.id] = RetiredSession{session.event_seq, session.last_counter};
  retired_order.push_back(session.id);
}

bool Engine::counter_is_new(uint32_t id, uint32_t counter) const {
  // Strictly greater: a counter equal to the last accepted one is refused as a replay.
  if (const auto s = sessions.find(id); s != sessions.end()) return counter > s->second.last_counter;
  if (const auto r = retired.find(id); r != retired.end()) return counter > r->second.last_counter;
  return true;
}

Session* Engine::accept_counter(uint32_t id, uint32_t counter) {
  const auto found = sessions.find(id);
  // Gives null when no live session has this id.
  if (found == sessions.end()) return nullptr;
  found->second.last_counter = counter;
  return &found->second;
}

void Engine::claim_steering(uint32_t id) {
  steering = id;
  log_line("session " + session_text(id) + ": steers");
}

void Engine::hand_over_steering() {
  steering.reset();
  const Session* newest = nullptr;
  for (const auto& [id, session] : sessions) {
    // The newest session by creation count takes over. When the table is empty, steering stays
    // unset.
    if (!newest || session.created > newest->created) newest = &session;
  }
  if (newest) steering = newest->id;
}

std::optional<SessionSummary> Engine::session_summary() const {
  if (sessions.empty()) return std::nullopt;
  SessionSummary summary{.sessions = static_cast<uint32_t>(sessions.size())};
  // A session counts as Wi-Fi here when it has a reply address; take_opened_datagram sets one for
  // each datagram it accepts.
  summary.any_wifi = std::ranges::any_of(sessions, [](const auto& entry) { return entry.second.reply_to.has_value(); });
  return summary;
}

}  // namespace korvel
