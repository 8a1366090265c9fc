// Relative motion and scroll: counters to pending amounts, pending amounts to sink calls.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/engine.h"

namespace korvel {
namespace {

// These cap how far one counter may jump between totals. A larger wrapped difference is clamped,
// so one bad total moves at most 32768 counts, which is 8192 units after kMoveScale.
constexpr int64_t kMoveClamp = 32768;
constexpr int64_t kScrollClamp = 4096;
constexpr double kMoveScale = 0.25;  // the remote counts quarters of a mouse unit
// tick_motion drains pending motion exponentially with this time constant. When the summed
// absolute pending motion is under kMoveAllAtOnce, the whole rest is taken in one tick.
constexpr double kMoveTimeConstant = 0.004;
constexpr double kMoveAllAtOnce = 0.4;

// The remote's counters wrap as 32-bit integers: only the wrapped difference counts.
int64_t counter_delta(int32_t now, int32_t before, int64_t limit) {
  // Subtracting as unsigned and then reading as signed takes the short way round a wrap: now 5 and
  // before 0xFFFFFFFE give 7.
  const auto delta = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(before));
  return std::clamp<int64_t>(delta, -limit, limit);
}

int32_t to_i32(double value) {
  // NaN and values outside the int32 range would make the cast undefined, so NaN maps to 0 and
  // everything else is clamped first.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

}  // namespace

void Engine::apply_totals(uint32_t id, const Totals& totals) {
  Session& session = sessions.at(id);
  // A session's first totals only set the baseline, and movement counts from the second on. Every
  // session's baseline is kept current, but only the steering session adds pending motion or
  // scroll.
  const std::optional<Totals> before = std::exchange(session.totals, totals);
  if (!before || !steers(id)) return;
  move_pending.x += counter_delta(totals.pointer_x, before->pointer_x, kMoveClamp) * kMoveScale;
  move_pending.y += counter_delta(totals.pointer_y, before->pointer_y, kMoveClamp) * kMoveScale;
  scroll_pending.vertical += counter_delta(totals.scroll_vertical, before->scroll_vertical, kScrollClamp);
  scroll_pending.horizontal += counter_delta(totals.scroll_horizontal, before->scroll_horizontal, kScrollClamp);
}

void Engine::flush_motion() {
  if (move_pending.zero()) return;
  move_remainder.x += move_pending.x;
  move_remainder.y += move_pending.y;
  move_pending = {};
  send_remainder();
}

void Engine::send_remainder() {
  // Only whole units go to the sink and the fraction stays in move_remainder: four quarter-unit
  // steps add up to one move of 1.
  const double x = std::trunc(move_remainder.x);
  const double y = std::trunc(move_remainder.y);
  if (x == 0 && y == 0) return;
  move_remainder.x -= x;
  move_remainder.y -= y;
  sink_->move_by(to_i32(x), to_i32(y));
}

void Engine::tick_motion(double k) {
  if (move_pending.zero()) return;
  Motion taken = move_pending;
  if (std::abs(taken.x) + std::abs(taken.y) >= kMoveAllAtOnce) {
    // With k = 0.004 the share is 1 - e^-1, so about 0.63 of the pending motion goes out this tick
    // and the rest decays over later ticks.
    const double share = 1 - std::exp(-k / kMoveTimeConstant);
    taken.x *= share;
    taken.y *= share;
  }
  move_pending.x -= taken.x;
  move_pending.y -= taken.y;
  move_remainder.x += taken.x;
  move_remainder.y += taken.y;
  send_remainder();
}

void Engine::tick_scroll() {
  if (scroll_pending.zero()) return;
  const auto step = [](double& pending) {
    // Scroll goes out 40% at a time, truncated. Once that truncates to 0, the rounded rest is
    // sent: a pending 10 goes out as 4, 2, 1, 1, 2.
    double step = std::trunc(pending * 0.4);
    if (step == 0) step = std::round(pending);
    pending -= step;
    if (std::abs(pending) < 0.5) pending = 0;
    return step;
  };
  const double vertical = step(scroll_pending.vertical);
  const double horizontal = step(scroll_pending.horizontal);
  if (vertical != 0 || horizontal != 0) sink_->scroll(to_i32(vertical), to_i32(horizontal));
}

}  // namespace korvel
