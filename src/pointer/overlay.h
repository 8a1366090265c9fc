#pragma once
// The big pointer thread's frame loop: what to show, whether to redraw and
// what to push, over a small interface to the windows and the system.
#include <chrono>
#include <cstdint>
#include <optional>

#include "pointer/canvas.h"
#include "pointer/pointer_shared.h"
#include "pointer/sprite.h"

namespace korvel {

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The sprite window, the dim layer and what the loop reads from the system.
// Window calls report nothing: their failures are ignored.
class OverlaySystem {
 public:
  virtual ~OverlaySystem() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void pump_messages() = 0;
  virtual void wait_for_change(const PointerShared& shared, std::chrono::milliseconds limit) = 0;
  // Returns once the moment has come (at once when it has passed).
  virtual void sleep_until(std::chrono::steady_clock::time_point when) = 0;
  virtual std::optional<ScreenPoint> cursor_position() = 0;
  // Effective DPI of the monitor nearest to the point / 96; 1.0 when unknown.
  virtual float dpi_scale_at(ScreenPoint point) = 0;
  virtual void set_cursor_hidden(bool hide) = 0;

  // Copies the sprite into the window's bitmap (reused when the size is the
  // same); false when no bitmap could be made.
  virtual bool load_sprite(const Canvas& canvas) = 0;
  virtual void update_sprite(ScreenPoint position, uint32_t width, uint32_t height, uint8_t alpha) = 0;
  virtual void show_sprite() = 0;
  virtual void hide_sprite() = 0;

  virtual ScreenRect virtual_screen() = 0;
  virtual void set_dim_alpha(uint8_t alpha) = 0;
  virtual void place_dim(ScreenRect screen) = 0;
  // The layer's region: the screen minus a circle around `centre`.
  virtual void cut_dim_hole(ScreenRect screen, ScreenPoint centre, int32_t radius) = 0;
  // Shows the layer and puts the sprite window back above it.
  virtual void show_dim() = 0;
  virtual void hide_dim() = 0;
  // Both windows back to the top of the topmost band, dim layer first.
  virtual void raise_windows() = 0;
};

class PointerOverlay {
 public:
  PointerOverlay(OverlaySystem& system, const PointerShared& shared);
  // One pass of the frame loop, including its closing sleep or wait.
  void run_pass();

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct CacheKey {
    PointerSettings settings;
    SpriteKind kind;
    float scale;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
  };

  void idle_wait();
  void pace(Time pass_start);
  void hide_all();
  void place_dim(ScreenPoint pointer, float size, float scale, float opacity);
  void draw_sprite(const CacheKey& key, std::optional<float> find_seconds, ScreenPoint pointer, float opacity);

  OverlaySystem& system_;
  const PointerShared& shared_;
  Canvas canvas_;

  // The sprite bitmap and what the sprite window last got.
  bool has_bitmap_ = false;
  uint32_t bitmap_width_ = 0;
  uint32_t bitmap_height_ = 0;
  ScreenPoint hotspot_;
  bool sprite_shown_ = false;
  bool shows_current_ = false;
  ScreenPoint pushed_position_;
  uint32_t pushed_width_ = 0;
  uint32_t pushed_height_ = 0;
  uint8_t pushed_alpha_ = 0;
  std::optional<CacheKey> cache_;  // none: the bitmap matches no settings

  // The dim layer's last state.
  bool dim_shown_ = false;
  ScreenPoint dim_position_;
  int32_t dim_radius_ = 0;
  uint8_t dim_alpha_ = 0;

  Time last_raise_;
  // Passes run on a grid of due times, so drawing time doesn't slow them down.
  bool paced_ = false;
  Time next_due_;
  bool has_previous_ = false;
  ScreenPoint previous_position_;
  std::optional<Time> previous_find_;
  Time activity_;
};

}  // namespace korvel
