#pragma once
// The fractional scale a layer surface is drawn at, from what the compositor tells it
// (wp_fractional_scale_v1.preferred_scale, in 120ths). KWin tells a new surface 120
// before it shows on its output, and the output's own scale only once its first buffer
// is there. So a surface made again for an output whose scale is remembered starts at
// that scale, and what is told before its first frame is taken only if nothing else is
// told by the time that frame is on screen.
#include <cstdint>

namespace korvel {

class PreferredScale {
 public:
  // `remembered`: the output's scale as its last surface had it; 0: none.
  explicit PreferredScale(uint32_t remembered = 0) : value_(remembered), remembered_(remembered != 0) {}

  // The scale to draw at; 0: none told or remembered.
  uint32_t value() const { return value_; }
  // The compositor told a scale; true when the surface is to be drawn again.
  bool told(uint32_t scale);
  // The surface's first frame is committed.
  void drawn() { drawn_ = true; }
  // Whether what is told may still change once a first frame is there: nothing was
  // remembered and no frame committed.
  bool unsure() const { return !remembered_ && !drawn_; }
  // A frame is on screen (its frame callback came); true when the surface is to be drawn again.
  bool frame_shown();

 private:
  bool take(uint32_t scale);

  uint32_t value_;
  bool remembered_;
  bool drawn_ = false;
  uint32_t early_ = 0;  // told before the first frame; none: 0
};

}  // namespace korvel
