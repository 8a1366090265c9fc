/*
 * Drives the overlay one pass at a time. run_pass takes a snapshot of the shared record, asks the
 * system for the pointer's position and scale, places the Spot dim layer, draws the sprite, and
 * then paces passes to the frame period. When the overlay is inactive, or the pointer is off and
 * no find animation runs, idle_wait shows the system cursor, hides both windows and blocks on the
 * shared state for up to 200 ms. PointerOverlay remembers what it last pushed to the system, so a
 * pass where nothing changed redraws and moves nothing.
 */
#include "pointer/overlay.h"

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdleLimit = 200ms;
constexpr auto kNoPositionPause = 100ms;
constexpr auto kFramePeriod = std::chrono::nanoseconds(8'333'000);  // about 120 passes a second
constexpr auto kRaiseEvery = 500ms;

float seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<float>(to - from).count();
}

SpriteKind sprite_kind(const PointerSettings& s) {
  if (!s.on) return SpriteKind::None;
  switch (s.style) {
    case PointerStyle::Arrow: return SpriteKind::Arrow;
    case PointerStyle::Halo: return SpriteKind::Halo;
    case PointerStyle::Dot: return SpriteKind::Dot;
    // Spot has no sprite: its dim layer and hole mark the pointer.
    case PointerStyle::Spot: return SpriteKind::None;
  }
  return SpriteKind::None;
}

}  // namespace

PointerOverlay::PointerOverlay(OverlaySystem& system, const PointerShared& shared)
    : system_(system), shared_(shared), last_raise_(system.now()) {}

void PointerOverlay::hide_all() {
  if (sprite_shown_) {
    system_.hide_sprite();
    sprite_shown_ = false;
  }
  if (dim_shown_) {
    system_.hide_dim();
    dim_shown_ = false;
  }
}

void PointerOverlay::idle_wait() {
  system_.set_cursor_hidden(false);
  hide_all();
  system_.wait_for_change(shared_, kIdleLimit);
  has_previous_ = false;
  paced_ = false;
}

void PointerOverlay::run_pass() {
  system_.pump_messages();
  const PointerRecord record = shared_.snapshot();
  const PointerSettings& s = record.settings;
  const Time now = system_.now();
  const std::optional<float> find_age =
      record.find_started ? std::optional(seconds_between(*record.find_started, now)) : std::nullopt;
  // While a find runs, the sprite shows even if the pointer is off.
  const bool finding = find_age && std::chrono::duration<double>(now - *record.find_started).count() < kFindSeconds;

  if (!record.active || (!s.on && !finding)) {
    idle_wait();
    return;
  }
  const std::optional<ScreenPoint> pointer = system_.cursor_position();
  // No position, such as the pointer on another screen or the server gone: the system cursor comes
  // back and the pass retries after 100 ms.
  if (!pointer) {
    system_.set_cursor_hidden(false);
    hide_all();
    paced_ = false;
    system_.sleep_until(now + kNoPositionPause);
    return;
  }
  // Arrow and Dot stand in for the cursor, so it is hidden. Halo and Spot leave it visible.
  system_.set_cursor_hidden(s.on && (s.style == PointerStyle::Arrow || s.style == PointerStyle::Dot));
  const float scale = system_.dpi_scale_at(*pointer);

  const bool same_find = !record.find_started || (previous_find_ && *previous_find_ == *record.find_started);
  // Activity restarts on the first pass after a wait, on any move, and on a new find. Fading
  // counts from there.
  if (!(has_previous_ && *pointer == previous_position_ && same_find)) activity_ = now;
  const float opacity = s.fade ? pointer_opacity(seconds_between(activity_, now)) : 1.0f;

  const SpriteKind kind = sprite_kind(s);
  if (s.on && s.style == PointerStyle::Spot && opacity > 0.0f) {
    place_dim(*pointer, s.size, scale, opacity);
  } else if (dim_shown_) {
    system_.hide_dim();
    dim_shown_ = false;
  }

  if (kind == SpriteKind::None && !finding) {
    if (sprite_shown_) {
      system_.hide_sprite();
      sprite_shown_ = false;
    }
  } else {
    // The find's age is passed only while it runs, so render_sprite draws the rings then.
    draw_sprite(CacheKey{s, kind, scale}, finding ? find_age : std::nullopt, *pointer, opacity);
  }

  // Windows are raised again every 500 ms, so other windows raised over them don't stay on top.
  if (now - last_raise_ > kRaiseEvery) {
    last_raise_ = now;
    system_.raise_windows();
  }
  previous_position_ = *pointer;
  previous_find_ = record.find_started;
  has_previous_ = true;
  pace(now);
}

void PointerOverlay::pace(Time pass_start) {
  // Counting from the last due time keeps the period steady: due at 100 ms gives 108.33 ms. If the
  // pass ends at 110 ms, due becomes 110 and the sleep returns at once.
  Time due = (paced_ ? next_due_ : pass_start) + kFramePeriod;
  // A late pass is followed by the next at once: no burst to catch up.
  const Time after = system_.now();
  if (due <= after) due = after;
  next_due_ = due;
  paced_ = true;
  system_.sleep_until(due);
}

void PointerOverlay::draw_sprite(const CacheKey& key, std::optional<float> find_seconds, ScreenPoint pointer,
                                 float opacity) {
  // Renders on a new key, and on every frame of a find.
  if (find_seconds || cache_ != key) {
    render_sprite(key.kind, key.settings.size, pack_color(key.settings.color), key.scale, find_seconds, canvas_);
    has_bitmap_ = system_.load_sprite(canvas_);
    if (has_bitmap_) {
      bitmap_width_ = canvas_.width;
      bitmap_height_ = canvas_.height;
      hotspot_ = {canvas_.origin_x, canvas_.origin_y};
      shows_current_ = false;
    }
    // While the rings run, the first frame after them must draw again.
    cache_ = find_seconds ? std::nullopt : std::optional(key);
  }
  if (!has_bitmap_) return;
  const ScreenPoint position{pointer.x - hotspot_.x, pointer.y - hotspot_.y};
  // For example, opacity 0.5 gives 127.5, which rounds to 128.
  const auto alpha = uint8_t(std::clamp(std::round(opacity * 255.0f), 0.0f, 255.0f));
  // The system hears only of changes in place, size or alpha, or of a newly loaded image.
  if (!shows_current_ || position != pushed_position_ || bitmap_width_ != pushed_width_ ||
      bitmap_height_ != pushed_height_ || alpha != pushed_alpha_) {
    system_.update_sprite(position, bitmap_width_, bitmap_height_, alpha);
    shows_current_ = true;
    pushed_position_ = position;
    pushed_width_ = bitmap_width_;
    pushed_height_ = bitmap_height_;
    pushed_alpha_ = alpha;
  }
  // Shown again after a hide even when nothing else changed.
  if (!sprite_shown_) {
    system_.show_sprite();
    sprite_shown_ = true;
  }
}

void PointerOverlay::place_dim(ScreenPoint pointer, float size, float scale, float opacity) {
  const ScreenRect screen = system_.virtual_screen();
  const int32_t radius = spot_hole_radius(size, scale);
  const uint8_t alpha = spot_alpha(opacity);
  // Nothing is sent when the hole's place, size and the alpha are unchanged.
  if (dim_shown_ && pointer == dim_position_ && radius == dim_radius_ && alpha == dim_alpha_) return;
  if (alpha != dim_alpha_ || !dim_shown_) system_.set_dim_alpha(alpha);
  // The window is sized to the screen only when it is first shown; later passes only cut the hole
  // again.
  if (!dim_shown_) system_.place_dim(screen);
  // The hole is cut before the window shows, so the layer never appears without it.
  system_.cut_dim_hole(screen, pointer, radius);
  if (!dim_shown_) system_.show_dim();
  dim_shown_ = true;
  dim_position_ = pointer;
  dim_radius_ = radius;
  dim_alpha_ = alpha;
}

}  // namespace korvel
