#pragma once
// Typing text on an X server: which key (with Shift or AltGr) of the active layout
// gives a character, and which characters need a spare keycode bound for a moment.
// Plain data, so the plan can be checked without an X server.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "output/linux/keymap_lookup.h"

namespace korvel {

using KeySymbol = uint32_t;  // an X keysym

// One round of typing: bind the spare keys, pause, tap in order, pause, give the
// spare keys back their empty mapping. Keys are input event codes.
struct TextBatch {
  std::vector<std::pair<uint16_t, KeySymbol>> bind;
  std::vector<LayoutTap> taps;
};

struct TextPlan {
  std::vector<TextBatch> batches;
  std::u32string dropped;  // characters that no key could give
};

// Latin-1 characters are their own keysyms, others 0x01000000 + the code point;
// line feed is Return and tab is Tab.
KeySymbol keysym_for(char32_t c);

TextPlan plan_text(const std::u32string& characters, const KeymapLookup& lookup);

}  // namespace korvel
