#pragma once
// What the GNOME Shell extension is told to draw, kept from the overlay pass's
// calls: the signals that carry what changed since the last were sent. Sprite and
// Dim are images, sent only when the image changes and always before the State
// that uses them; State says what shows where.
#include <cstdint>
#include <optional>
#include <vector>

#include "pointer/canvas.h"
#include "pointer/overlay.h"

namespace korvel {

// The sprite at full opacity, premultiplied B G R A, rows top to bottom.
struct ShellSprite {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  friend bool operator==(const ShellSprite&, const ShellSprite&) = default;
};

// The dim layer's hole square as a mask (size x size, twice the hole's radius):
// opaque black outside the disc, clear inside. It is drawn at the State's dim alpha,
// as is the black on the rest of the screen, so a fade sends no image.
struct ShellDim {
  uint32_t size = 0;
  std::vector<uint8_t> pixels;
  friend bool operator==(const ShellDim&, const ShellDim&) = default;
};

// Positions are top-left corners in overlay pixels: stage pixels times `scale`, which
// also divides the images' sizes to give their sizes on the stage. Fields of a part
// that doesn't show are 0 (the scale 1), so that nothing on screen is always the same State.
struct ShellState {
  bool sprite = false;
  int32_t x = 0;
  int32_t y = 0;
  uint8_t alpha = 0;
  bool dim = false;
  uint8_t dim_alpha = 0;
  int32_t hole_x = 0;
  int32_t hole_y = 0;
  bool hide_cursor = false;
  double scale = 1.0;
  friend bool operator==(const ShellState&, const ShellState&) = default;
};

struct ShellSignals {
  std::optional<ShellSprite> sprite;
  std::optional<ShellDim> dim;
  std::optional<ShellState> state;
};

class ShellFeed {
 public:
  void load_sprite(const Canvas& canvas);
  void place_sprite(ScreenPoint top_left, uint8_t alpha);
  void show_sprite(bool shown);
  void set_dim_alpha(uint8_t alpha);
  void cut_dim_hole(ScreenPoint centre, int32_t radius);
  void show_dim(bool shown);
  void hide_cursor(bool hide);
  void set_stage_scale(float scale);

  // At the end of a pass: the signals to send, in this order (none when nothing changed).
  ShellSignals take_changes();

 private:
  ShellState state() const;

  ShellSprite sprite_;
  bool sprite_loaded_ = false;  // since the last take
  ScreenPoint sprite_position_;
  uint8_t sprite_alpha_ = 255;
  bool sprite_shown_ = false;
  uint8_t dim_alpha_ = 0;
  ScreenPoint hole_centre_;
  int32_t hole_radius_ = 0;
  bool dim_shown_ = false;
  bool hide_cursor_ = false;
  float stage_scale_ = 1.0f;

  // What was last handed out; none before the first.
  std::optional<ShellSprite> sent_sprite_;
  std::optional<int32_t> sent_hole_radius_;
  ShellState sent_state_;
};

// The overlay pass's drawing calls, kept in a feed; the shell adds the clock,
// the waits, the pointer and the scale, and sends what the feed hands out.
class ShellFeedOverlay : public OverlaySystem {
 public:
  void set_cursor_hidden(bool hide) override { feed_.hide_cursor(hide); }
  bool load_sprite(const Canvas& canvas) override {
    feed_.load_sprite(canvas);
    return true;
  }
  void update_sprite(ScreenPoint position, uint32_t, uint32_t, uint8_t alpha) override {
    feed_.place_sprite(position, alpha);
  }
  void show_sprite() override { feed_.show_sprite(true); }
  void hide_sprite() override { feed_.show_sprite(false); }
  // The extension covers the whole stage itself, above everything.
  ScreenRect virtual_screen() override { return {}; }
  void set_dim_alpha(uint8_t alpha) override { feed_.set_dim_alpha(alpha); }
  void place_dim(ScreenRect) override {}
  void cut_dim_hole(ScreenRect, ScreenPoint centre, int32_t radius) override { feed_.cut_dim_hole(centre, radius); }
  void show_dim() override { feed_.show_dim(true); }
  void hide_dim() override { feed_.show_dim(false); }
  void raise_windows() override {}

 protected:
  ShellFeed feed_;
};

}  // namespace korvel
