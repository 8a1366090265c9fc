#include "output/linux/x_keymap.h"

#include <algorithm>

namespace korvel {
namespace {

constexpr KeySymbol kReturn = 0xFF0D;
constexpr KeySymbol kTab = 0xFF09;

}  // namespace

KeySymbol keysym_for(char32_t c) {
  if (c == U'\n') return kReturn;
  if (c == U'\t') return kTab;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 + c;
}

TextPlan plan_text(const std::u32string& characters, const KeymapLookup& lookup) {
  const std::vector<uint16_t>& spare = lookup.spare_codes();
  TextPlan plan;
  TextBatch batch;
  for (const char32_t c : characters) {
    if (auto tap = lookup.tap_for(c)) {
      batch.taps.push_back(*tap);
      continue;
    }
    if (spare.empty()) {
      plan.dropped.push_back(c);
      continue;
    }
    // The same character twice in a batch shares its key.
    const KeySymbol symbol = keysym_for(c);
    auto bound = std::ranges::find(batch.bind, symbol, &std::pair<uint16_t, KeySymbol>::second);
    if (bound == batch.bind.end()) {
      if (batch.bind.size() == spare.size()) {
        plan.batches.push_back(std::move(batch));
        batch = {};
      }
      batch.bind.emplace_back(spare[batch.bind.size()], symbol);
      bound = batch.bind.end() - 1;
    }
    batch.taps.push_back({bound->first, false, false});
  }
  if (!batch.taps.empty()) plan.batches.push_back(std::move(batch));
  return plan;
}

}  // namespace korvel
