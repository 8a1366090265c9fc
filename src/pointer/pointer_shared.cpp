/*
 * Guards one PointerRecord behind a mutex: each write applies its change under the lock, bumps the
 * generation and wakes every waiter, while readers copy the settings or the whole record under the
 * same lock. wait_for_change records the generation it saw on entry and sleeps on the condition
 * variable until that number moves or its limit runs out.
 */
#include "pointer/pointer_shared.h"

namespace korvel {

std::string_view pointer_style_name(PointerStyle style) {
  switch (style) {
    case PointerStyle::Arrow: return "Arrow";
    case PointerStyle::Halo: return "Halo";
    case PointerStyle::Spot: return "Spot";
    case PointerStyle::Dot: return "Dot";
  }
  // Reached only for a value outside the four enumerators, such as a cast byte, which then reads
  // as "Arrow".
  return "Arrow";
}

template <class F>
void PointerShared::write(F&& change) {
  std::lock_guard guard(lock_);
  change(record_);
  // The generation rises on every write, even one that stores an equal value, so a waiter wakes
  // for each write.
  record_.generation += 1;
  changed_.notify_all();
}

void PointerShared::update_settings(const PointerSettings& settings) {
  write([&](PointerRecord& r) { r.settings = settings; });
}

void PointerShared::request_find(std::chrono::steady_clock::time_point now) {
  write([&](PointerRecord& r) { r.find_started = now; });
}

void PointerShared::set_active(bool active) {
  write([&](PointerRecord& r) { r.active = active; });
}

PointerSettings PointerShared::read_settings() const {
  std::lock_guard guard(lock_);
  return record_.settings;
}

PointerRecord PointerShared::snapshot() const {
  std::lock_guard guard(lock_);
  return record_;
}

void PointerShared::wait_for_change(std::chrono::milliseconds limit) const {
  using clock = std::chrono::steady_clock;
  std::unique_lock guard(lock_);
  const uint64_t seen = record_.generation;
  const auto deadline = clock::now() + limit;
  while (record_.generation == seen) {
    // The remaining time is recomputed each round, so spurious wake-ups never stretch the total
    // wait past the limit. Rounding it up means a 0.3 ms remainder becomes 1 ms rather than a zero
    // wait that would spin.
    const auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) return;
    // The remaining time in whole milliseconds, rounded up.
    changed_.wait_for(guard, std::chrono::ceil<std::chrono::milliseconds>(left));
  }
}

}  // namespace korvel
