/*
 * Keeps the overlay pass's settings for the sprite, the dim layer and the cursor. At the end of
 * each pass it turns what changed since the last take into at most three signals. The sprite image
 * goes out only when it shows and was reloaded with different pixels, and the hole mask only when
 * the dim shows and its radius changed. A State follows whenever it differs or an image went out.
 */
#include "pointer/linux/shell_feed.h"

#include <algorithm>

#include "pointer/linux/layer_frame.h"

namespace korvel {

void ShellFeed::load_sprite(const Canvas& canvas) {
  sprite_.width = canvas.width;
  sprite_.height = canvas.height;
  sprite_.pixels.assign(canvas.pixels.begin(), canvas.pixels.end());
  sprite_loaded_ = true;
}

void ShellFeed::place_sprite(ScreenPoint top_left, uint8_t alpha) {
  sprite_position_ = top_left;
  sprite_alpha_ = alpha;
}

void ShellFeed::show_sprite(bool shown) { sprite_shown_ = shown; }

void ShellFeed::set_dim_alpha(uint8_t alpha) { dim_alpha_ = alpha; }

void ShellFeed::cut_dim_hole(ScreenPoint centre, int32_t radius) {
  hole_centre_ = centre;
  // A negative radius is held at 0.
  hole_radius_ = std::max(radius, 0);
}

void ShellFeed::show_dim(bool shown) { dim_shown_ = shown; }

void ShellFeed::hide_cursor(bool hide) { hide_cursor_ = hide; }

void ShellFeed::set_stage_scale(float scale) { stage_scale_ = scale; }

ShellState ShellFeed::state() const {
  ShellState s;
  s.hide_cursor = hide_cursor_;
  // Hidden parts keep their defaults, so passes with nothing showing compare equal whatever the
  // scale is.
  if (sprite_shown_ || dim_shown_) s.scale = stage_scale_;
  if (sprite_shown_) {
    s.sprite = true;
    s.x = sprite_position_.x;
    s.y = sprite_position_.y;
    s.alpha = sprite_alpha_;
  }
  if (dim_shown_) {
    s.dim = true;
    s.dim_alpha = dim_alpha_;
    // The hole goes out as its square's top-left corner, the mask's own corner.
    s.hole_x = hole_centre_.x - hole_radius_;
    s.hole_y = hole_centre_.y - hole_radius_;
  }
  return s;
}

ShellSignals ShellFeed::take_changes() {
  ShellSignals out;
  // An image matters only while it shows; a hidden one goes out when it shows again.
  if (sprite_shown_ && sprite_loaded_ && sprite_ != sent_sprite_) {
    out.sprite = sprite_;
    sent_sprite_ = sprite_;
    // Clearing the flag stops the same pixels from being compared again until the next load.
    sprite_loaded_ = false;
  }
  if (dim_shown_ && hole_radius_ != sent_hole_radius_) {
    // The pixels the layer-shell overlay draws in the square around the hole at full
    // alpha: at opacity a, each gives what it draws at a.
    ShellDim dim{uint32_t(2 * hole_radius_), {}};
    dim.pixels.resize(size_t(dim.size) * dim.size * 4);
    const ScreenPoint corner{hole_centre_.x - hole_radius_, hole_centre_.y - hole_radius_};
    // Framing the square at its own corner puts the disc's centre in the middle of the mask, and
    // leaving out the sprite leaves only ground and hole.
    compose_frame(dim.pixels, dim.size, dim.size, corner, FrameDim{255, hole_centre_, hole_radius_}, std::nullopt);
    out.dim = std::move(dim);
    sent_hole_radius_ = hole_radius_;
  }
  const ShellState now = state();
  // A State also follows each image, so the extension gets the placement together with the new
  // image.
  if (now != sent_state_ || out.sprite || out.dim) {
    out.state = now;
    sent_state_ = now;
  }
  return out;
}

}  // namespace korvel
