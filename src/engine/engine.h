#pragma once
// The engine: one record behind one lock that turns frames from both channels
// into actions on the input sink.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/input_sink.h"
#include "pointer/pointer_shared.h"
#include "proto/datagram.h"
#include "proto/frame.h"

namespace korvel {

enum class Transport { Bluetooth, WiFi };
std::string_view transport_name(Transport transport);  // "Bluetooth" / "WiFi"

// A copy of the sender's socket address (sockaddr_in or sockaddr_in6 bytes).
struct PeerAddress {
  std::array<uint8_t, 28> bytes{};
  uint32_t length = 0;
  friend bool operator==(const PeerAddress&, const PeerAddress&) = default;
};

struct Session {
  uint32_t id = 0;
  std::optional<std::vector<uint8_t>> link;
  std::optional<std::string> description;
  std::optional<PeerAddress> reply_to;
  double last_seen = 0;
  uint64_t created = 0;
  std::optional<Totals> totals;
  std::optional<uint16_t> frame_seq;
  std::optional<uint16_t> event_seq;
  uint32_t last_counter = 0;
  bool resting = false;
  std::optional<Transport> transport;
};

struct RetiredSession {
  std::optional<uint16_t> event_seq;
  uint32_t last_counter = 0;
};

struct SessionSummary {
  uint32_t sessions = 0;
  bool any_wifi = false;
  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

using Link = std::optional<std::span<const uint8_t>>;

// Every member is guarded by the lock of the LockedEngine that holds it.
class Engine {
 public:
  Engine(std::unique_ptr<InputSink> sink, const SessionKey& key, double speed);

  void handle_frame(const Frame& frame, Transport transport, Link link, double now);
  void take_payload(std::span<const uint8_t> bytes, Link link, double now);
  void end_session(uint32_t id, std::string_view reason);
  std::optional<SessionSummary> session_summary() const;
  void set_pointer(std::shared_ptr<PointerShared> pointer);

  InputSink& sink() { return *sink_; }

  // Read and written by the channels under the lock.
  std::map<uint32_t, Session> sessions;  // table order: by id
  std::unordered_map<uint32_t, RetiredSession> retired;
  SessionKey key{};
  uint32_t reply_counter = 0;

 private:
  std::unique_ptr<InputSink> sink_;
};

struct LockedEngine {
  template <class... A>
  explicit LockedEngine(A&&... args) : engine(std::forward<A>(args)...) {}
  std::mutex lock;  // the Engine lock
  Engine engine;
};
using SharedEngine = std::shared_ptr<LockedEngine>;

// Seconds since start as the engine counts them: whole seconds plus nanoseconds / 1e9.
double seconds_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now);

}  // namespace korvel
