#pragma once
// The engine: one record behind one lock that turns frames from both channels
// into actions on the input sink.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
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

// Session ids in log lines: 8 lower-case hexadecimal digits.
std::string session_text(uint32_t id);

// b is newer than a when (b - a), taken as a signed 16-bit number, is above 0.
inline bool seq_newer(uint16_t b, uint16_t a) { return static_cast<int16_t>(static_cast<uint16_t>(b - a)) > 0; }

constexpr size_t kRetiredLimit = 4096;
constexpr bool is_modifier_key(uint16_t code) { return code >= 0x36 && code <= 0x3F; }

enum class HeldButton { None, Left, Right };

struct Motion {
  double x = 0;
  double y = 0;
  bool zero() const { return x == 0 && y == 0; }
};

struct Scroll {
  double vertical = 0;
  double horizontal = 0;
  bool zero() const { return vertical == 0 && horizontal == 0; }
};

struct KeyRepeat {
  uint16_t key = 0;
  double due = 0;
};

struct PadChange {
  uint16_t button = 0;
  bool down = false;
  double due = 0;
};

// One axis of the One Euro filter.
struct AxisFilter {
  std::optional<double> previous;
  double derivative = 0;
};

struct Point {
  double x = 0;
  double y = 0;
};

struct HistoryEntry {
  double time = 0;
  double nx = 0;
  double ny = 0;
};

// Every member is guarded by the lock of the LockedEngine that holds it; every
// operation expects that lock to be held by the caller.
class Engine {
 public:
  Engine(std::unique_ptr<InputSink> sink, const SessionKey& key, double speed);

  // Sessions and steering.
  void handle_frame(const Frame& frame, Transport transport, Link link, double now);
  void take_payload(std::span<const uint8_t> bytes, Link link, double now);
  void end_session(uint32_t id, std::string_view reason);
  std::optional<SessionSummary> session_summary() const;
  void set_pointer(std::shared_ptr<PointerShared> pointer);

  // The Wi-Fi replay rule. A datagram's counter must beat the one last accepted
  // for its id, whether the session is live or retired; a never-seen id may start
  // anywhere. Once handle_frame has taken the datagram, accept_counter makes its
  // counter the session's last one and gives the session (none if it is gone).
  bool counter_is_new(uint32_t id, uint32_t counter) const;
  Session* accept_counter(uint32_t id, uint32_t counter);

  // Frame dispatch.
  void apply_totals(uint32_t id, const Totals& totals);
  void flush_motion();
  void dispatch_event(uint32_t id, const Event& event);
  void release_all();
  void release_held_keys();

  // Air pointing.
  void air_sample(int16_t yaw, int16_t pitch, uint16_t time_ms);
  void air_output(double k);
  void settle_pointer(std::optional<double> time);

  // One tick's work once tick_step has set the clock (steps 3 to 11); dt is the
  // time since the previous tick. True when the engine is idle.
  bool tick(double dt);

  InputSink& sink() { return *sink_; }

  // Sessions.
  std::map<uint32_t, Session> sessions;  // table order: by id
  std::unordered_map<uint32_t, RetiredSession> retired;
  std::deque<uint32_t> retired_order;
  uint64_t sessions_created = 0;
  std::optional<uint32_t> steering;

  // Wi-Fi. The key is fixed for the run, so the channel may read it without the lock.
  const SessionKey key{};
  // Read and written by the channel under the lock.
  uint32_t reply_counter = 0;

  double now = 0;
  uint32_t frames_bluetooth = 0;
  uint32_t frames_wifi = 0;

  Motion move_pending;
  Motion move_remainder;
  Scroll scroll_pending;

  HeldButton held_button = HeldButton::None;
  bool dragging = false;
  std::vector<uint16_t> held_keys;
  std::optional<KeyRepeat> repeat;

  bool pad_used = false;
  std::map<uint16_t, double> pad_next_allowed;
  std::deque<PadChange> pad_queue;

  double speed = 1.0;
  AxisFilter filter_x;
  AxisFilter filter_y;
  std::optional<Point> air_target;
  Point output;
  double last_air_time = -1.0;
  std::optional<uint16_t> remote_ms;
  double remote_clock = 0;
  std::optional<double> clock_offset;
  std::deque<HistoryEntry> history;

  std::shared_ptr<PointerShared> pointer;
  bool published_active = false;

  double prev_tick = 0;
  double last_second = 0;
  uint64_t tick_count = 0;

 private:
  Session& session_for(uint32_t id, Transport transport);
  bool steers(uint32_t id) const { return steering == id; }
  void claim_steering(uint32_t id);
  void hand_over_steering();
  void retire(const Session& session);

  void key_down(uint16_t code);
  void key_up(uint16_t code);
  void pace_pad(uint16_t button, bool down);
  void hello(Session& session, std::string_view json);
  void big_pointer(std::string_view json);
  std::optional<double> event_time(const std::vector<uint8_t>& payload) const;

  void send_remainder();
  void tick_once_a_second(double u);
  void tick_pointer_activity();
  void tick_pad_queue(double u);
  void tick_key_repeat(double u);
  void tick_motion(double k);
  void tick_scroll();
  bool idle() const;
  double aspect();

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

// One tick (steps 1 to 12) at time u: takes the Engine lock itself; true when the engine is idle.
bool tick_step(LockedEngine& engine, double u);

// One tick as the loop runs it: takes the Engine lock, then reads the time since start_time.
bool tick_now(LockedEngine& engine, std::chrono::steady_clock::time_point start_time);

// When the tick loop wakes next and from which due time its schedule goes on.
struct TickPlan {
  std::chrono::steady_clock::time_point wake;
  std::chrono::steady_clock::time_point due;
};
constexpr std::chrono::nanoseconds kTickPeriod{4'166'000};
constexpr std::chrono::milliseconds kIdleSleep{50};
TickPlan plan_next_tick(bool idle, std::chrono::steady_clock::time_point due,
                        std::chrono::steady_clock::time_point now);

// The tick loop: runs for the life of the process.
[[noreturn]] void run_tick(SharedEngine engine, std::chrono::steady_clock::time_point start_time);

}  // namespace korvel
