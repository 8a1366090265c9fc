// Air pointing: projection, the remote's clock, the One Euro filter, the glide and the history.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine.h"

namespace korvel {
namespace {

constexpr double kReferenceWidth = 1920;
constexpr double kEdgeDegrees = 25;
constexpr double kMaxDegrees = 80;
constexpr double kMinEdgeDegrees = 0.01;  // the fastest speed: a hundredth of a degree reaches the edge
constexpr double kMaxEdgeDegrees = kMaxDegrees;  // the slowest: the edge at the widest angle a sample has
constexpr double kGap = 0.3;             // samples further apart restart air pointing
constexpr double kFilterStepLimit = 0.2;
constexpr double kMinCutoff = 0.8;
constexpr double kSlope = 0.01;
constexpr double kDerivativeCutoff = 1.0;
constexpr double kGlideTimeConstant = 0.005;
constexpr double kGlideDeadband = 0.05;
constexpr double kHistorySpan = 1.0;
constexpr double kSettleLookBack = 0.1;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

double smoothing(double cutoff, double h) { return 1 / (1 + 1 / (2 * std::numbers::pi * cutoff * h)); }

double filter(AxisFilter& axis, double raw, double h) {
  double value = raw;
  if (h > 0 && h < kFilterStepLimit && axis.previous) {
    const double previous = *axis.previous;
    axis.derivative += smoothing(kDerivativeCutoff, h) * ((raw - previous) / h - axis.derivative);
    const double cutoff = kMinCutoff + kSlope * std::abs(axis.derivative);
    value = previous + smoothing(cutoff, h) * (raw - previous);
  }
  axis.previous = value;
  return value;
}

}  // namespace

double Engine::aspect() { return std::clamp(sink_->screen_aspect(), 0.2, 5.0); }

void Engine::air_sample(int16_t yaw, int16_t pitch, uint16_t time_ms) {
  const double height = kReferenceWidth / aspect();
  const double u = radians(std::clamp(-yaw / 100.0, -kMaxDegrees, kMaxDegrees));
  const double v = radians(std::clamp(pitch / 100.0, -kMaxDegrees, kMaxDegrees));
  // The command line accepts any speed above 0, infinity too. Past kMinEdgeDegrees the
  // focal length would overflow and infinity times a zero angle would make NaN; at 90
  // degrees and beyond the tangent turns the pointer around, and a tiny speed makes the
  // angle infinite and the focal length NaN.
  const double edge = std::clamp(kEdgeDegrees / speed, kMinEdgeDegrees, kMaxEdgeDegrees);
  const double focal = kReferenceWidth / 2 / std::tan(radians(edge));
  const double x = kReferenceWidth / 2 + focal * std::tan(u);
  const double y = height / 2 - focal * std::tan(v) / std::cos(u);

  const double gap = now - last_air_time;
  double h = gap;
  if (gap > kGap) {
    filter_x = {};
    filter_y = {};
    output = {x, y};
    remote_clock = time_ms / 1000.0;
    clock_offset = now - remote_clock;
  } else if (remote_ms) {
    // The remote clock only goes forwards: the difference wraps at 16 bits.
    const double step = static_cast<uint16_t>(time_ms - *remote_ms) / 1000.0;
    remote_clock += step;
    const double offset = now - remote_clock;
    clock_offset = clock_offset ? std::min(*clock_offset, offset) : offset;
    h = step;
  } else {
    remote_clock = time_ms / 1000.0;
    clock_offset = now - remote_clock;
  }
  remote_ms = time_ms;
  last_air_time = now;

  air_target = Point{filter(filter_x, x, h), filter(filter_y, y, h)};
}

void Engine::air_output(double k) {
  if (!air_target) return;
  if (now - last_air_time >= kGap) {
    if (dragging) {
      settle_pointer(std::nullopt);
      sink_->mouse_button(false, false);
      dragging = false;
    }
    return;
  }
  const double g = 1 - std::exp(-k / kGlideTimeConstant);
  const Point candidate{output.x + (air_target->x - output.x) * g, output.y + (air_target->y - output.y) * g};
  if (std::abs(candidate.x - output.x) + std::abs(candidate.y - output.y) <= kGlideDeadband) return;
  output = candidate;
  const double nx = std::clamp(output.x / kReferenceWidth, 0.0, 1.0);
  const double ny = std::clamp(output.y / (kReferenceWidth / aspect()), 0.0, 1.0);
  sink_->point_at(nx, ny);
  history.push_back(HistoryEntry{now, nx, ny});
  while (history.size() >= 2 && now - history[1].time > kHistorySpan) history.pop_front();
}

void Engine::settle_pointer(std::optional<double> time) {
  const double t = time.value_or(now - kSettleLookBack);
  // The newest entry at or before t, else the oldest.
  const HistoryEntry* chosen = history.empty() ? nullptr : &history.front();
  const auto at_or_before = std::find_if(history.rbegin(), history.rend(), [&](const HistoryEntry& entry) { return entry.time <= t; });
  if (at_or_before != history.rend()) chosen = &*at_or_before;
  const bool live = air_target && now - last_air_time < kGap;
  if (live && chosen) {
    output = {chosen->nx * kReferenceWidth, chosen->ny * kReferenceWidth / aspect()};
    sink_->point_at(chosen->nx, chosen->ny);
    return;
  }
  flush_motion();
}

}  // namespace korvel
