/*
 * Wraps another injector and forwards each call under one mutex, but only while the session is
 * marked active. It records which key and button codes are down from the strokes it passes on.
 * When set_active(false) arrives, it releases those codes through the inner injector and then
 * drops calls until the session becomes active again.
 */
#include "output/linux/session_gate.h"

#include <algorithm>

#include "base/log.h"

namespace korvel {

SessionGate::SessionGate(std::unique_ptr<Injector> inner) : inner_(std::move(inner)) {}

void SessionGate::set_active(bool active) {
  std::lock_guard lock(mutex_);
  // Repeating the current state changes nothing and logs nothing, so callers may report the same
  // state often.
  if (active == active_) return;
  active_ = active;
  if (active) {
    log_line("Desktop input: this login session is in front again; input resumes.");
    return;
  }
  std::vector<KeyStroke> ups;
  // Releases newest first: held [Ctrl, C] sends C up, then Ctrl up, so a modifier outlasts the
  // keys pressed under it.
  for (auto code = held_.rbegin(); code != held_.rend(); ++code) ups.push_back({*code, false});
  held_.clear();
  if (!ups.empty()) inner_->strokes(ups);
  log_line("Desktop input: another login session is in front; input is paused and nothing is held.");
}

std::optional<ScreenSize> SessionGate::screen() {
  std::lock_guard lock(mutex_);
  // The screen size is read even while inactive; only input is held back.
  return inner_->screen();
}

void SessionGate::point(double x, double y) {
  std::lock_guard lock(mutex_);
  if (active_) inner_->point(x, y);
}

void SessionGate::move(int32_t dx, int32_t dy) {
  std::lock_guard lock(mutex_);
  if (active_) inner_->move(dx, dy);
}

void SessionGate::strokes(std::span<const KeyStroke> strokes) {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  for (const KeyStroke& s : strokes) {
    // Erasing before pushing keeps each code once, at its latest press. A repeated down moves it
    // to the end, and an up just removes it.
    std::erase(held_, s.code);
    if (s.down) held_.push_back(s.code);
  }
  inner_->strokes(strokes);
}

void SessionGate::wheel(int32_t vertical, int32_t horizontal) {
  std::lock_guard lock(mutex_);
  if (active_) inner_->wheel(vertical, horizontal);
}

void SessionGate::text(std::u32string characters) {
  std::lock_guard lock(mutex_);
  if (active_) inner_->text(std::move(characters));
}

}  // namespace korvel
