#pragma once
// The keys that `key` pressed and has not released, oldest first, each once.
// The key numbers are the back end's own (Windows virtual keys, input event codes).
#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvel {

class PressedKeys {
 public:
  void set(uint16_t key, bool down) {
    std::erase(keys_, key);
    if (down) keys_.push_back(key);
  }
  template <typename Keys>
  bool holds_any(const Keys& family) const {
    return std::ranges::any_of(family, [&](uint16_t k) { return std::ranges::count(keys_, k) > 0; });
  }
  const std::vector<uint16_t>& list() const { return keys_; }

 private:
  std::vector<uint16_t> keys_;
};

}  // namespace korvel
