// The engine tick: time-driven output, the once-a-second work and the loop's pacing.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "engine/engine.h"
#include "base/precise_sleep.h"

namespace korvel {
namespace {

// kSilenceLimit: seconds without a frame before a session with no link is ended. kQuietLimit:
// seconds before the steering session's held keys are let go. kRepeatInterval: seconds between key
// repeats.
constexpr double kSilenceLimit = 10.0;
constexpr double kQuietLimit = 2.0;
constexpr double kRepeatInterval = 0.033;

}  // namespace

namespace {

bool tick_at(Engine& engine, double u) {
  // dt is measured from the previous tick, so a late tick gets a larger step, which tick then
  // clamps.
  const double dt = u - engine.prev_tick;
  engine.prev_tick = u;
  engine.now = u;
  engine.tick_count += 1;
  return engine.tick(dt);
}

}  // namespace

bool tick_step(LockedEngine& locked, double u) {
  std::lock_guard guard(locked.lock);
  return tick_at(locked.engine, u);
}

bool tick_now(LockedEngine& locked, std::chrono::steady_clock::time_point start_time) {
  std::lock_guard guard(locked.lock);
  // Read under the lock: a frame that held it meanwhile took its time before this,
  // so the engine's clock never goes back behind that frame.
  return tick_at(locked.engine, seconds_since(start_time, std::chrono::steady_clock::now()));
}

bool Engine::tick(double dt) {
  const double u = now;
  // This runs at most once per tick. last_second jumps to u rather than by 1, so a stalled loop
  // does not run it several times to catch up.
  if (u - last_second >= 1.0) {
    last_second = u;
    tick_once_a_second(u);
  }
  tick_pointer_activity();
  // dt is kept between 0.5 ms and 50 ms, so a long stall cannot make motion or the air filter
  // jump.
  const double k = std::clamp(dt, 0.0005, 0.05);
  tick_pad_queue(u);
  if (pad_used) sink_->pad_tick(u);
  tick_key_repeat(u);
  tick_motion(k);
  // Scroll steps run on every second tick, about every 8.3 ms at the 4.166 ms period.
  if (tick_count % 2 == 0) tick_scroll();
  air_output(k);
  return idle();
}

void Engine::tick_once_a_second(double u) {
  std::vector<uint32_t> silent;
  for (const auto& [id, session] : sessions) {
    // Sessions that have a link are never ended here. Silence is judged from last_seen.
    if (!session.link && u - session.last_seen > kSilenceLimit) silent.push_back(id);
  }
  // The ids are gathered first because end_session erases from the map that the loop above walks.
  for (uint32_t id : silent) end_session(id, "silent");

  if (!held_keys.empty() && steering) {
    const auto steerer = sessions.find(*steering);
    // Only the steering session's quiet counts, and only while keys are held.
    if (steerer != sessions.end() && u - steerer->second.last_seen > kQuietLimit) {
      log_line("held keys let go: the remote went quiet");
      release_held_keys();
    }
  }

  // Each counter is read and zeroed in one step, so each log line covers one interval since the
  // last one.
  const uint32_t wifi = std::exchange(frames_wifi, 0);
  const uint32_t bluetooth = std::exchange(frames_bluetooth, 0);
  if (wifi != 0 || bluetooth != 0) {
    log_line("frames/s: Wi-Fi " + std::to_string(wifi) + ", Bluetooth " + std::to_string(bluetooth));
  }
}

void Engine::tick_pointer_activity() {
  if (!pointer) return;
  const bool active = std::ranges::any_of(sessions, [](const auto& entry) { return !entry.second.resting; });
  // The pointer is told only when the activity state changes.
  if (active == published_active) return;
  published_active = active;
  pointer->set_active(active);
}

void Engine::tick_pad_queue(double u) {
  for (;;) {
    // Each search takes the first due change in queue order, so two due changes for one button
    // reach the sink in the order they were queued.
    const auto due = std::ranges::find_if(pad_queue, [&](const PadChange& change) { return change.due <= u; });
    if (due == pad_queue.end()) return;
    const PadChange change = *due;
    pad_queue.erase(due);
    sink_->pad_button(change.button, change.down);
  }
}

void Engine::tick_key_repeat(double u) {
  // With due at 1.000 and a late tick at 1.100, the key fires once and due becomes max(1.000,
  // 1.067) + 0.033 = 1.100.
  if (!repeat || u < repeat->due) return;
  sink_->key(repeat->key, true);
  // After a late tick the next repeat is at most one interval away: no burst.
  repeat->due = std::max(repeat->due, u - kRepeatInterval) + kRepeatInterval;
}

bool Engine::idle() const {
  return !air_target && sessions.empty() && move_pending.zero() && scroll_pending.zero() && !dragging &&
         held_button == HeldButton::None && pad_queue.empty() && held_keys.empty();
}

TickPlan plan_next_tick(bool idle, std::chrono::steady_clock::time_point due,
                        std::chrono::steady_clock::time_point now) {
  // An idle engine sleeps 50 ms and restarts its schedule from now.
  if (idle) return {now + kIdleSleep, now + kIdleSleep};
  const auto next = due + kTickPeriod;
  // When the schedule has fallen a full period behind, it restarts from now instead of firing
  // ticks back to back.
  if (next <= now) return {now, now};
  return {next, next};
}

void run_tick(SharedEngine engine, std::chrono::steady_clock::time_point start_time) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point due = start_time;
  for (;;) {
    // The plan is made after the tick, so idle reflects the state this tick left.
    const bool idle = tick_now(*engine, start_time);
    const TickPlan plan = plan_next_tick(idle, due, Clock::now());
    due = plan.due;
    sleep_until_precise(plan.wake);
  }
}

}  // namespace korvel
