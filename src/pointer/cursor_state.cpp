/*
 * Serialises cursor hiding and restoring behind one mutex, recording the holder thread so the
 * fatal-error path can tell whether it runs inside a held section. Once restore_cursors_for_good
 * sets closing_, later requests to hide are ignored while restoring still works.
 */
#include "pointer/cursor_state.h"

namespace korvel {

class CursorState::Guard {
 public:
  explicit Guard(CursorState& state) : state_(state) {
    state_.lock_.lock();
    state_.holder_ = std::this_thread::get_id();
  }
  ~Guard() {
    state_.holder_ = std::thread::id();
    state_.lock_.unlock();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  CursorState& state_;
};

void CursorState::set_cursor_hidden(bool hide) {
  Guard guard(*this);
  // Repeated requests do nothing, so the cursors are replaced only once per hide.
  if (hide == hidden_) return;
  if (!hide) {
    system_.restore();
    hidden_ = false;
    return;
  }
  if (closing_) return;
  for (uint32_t id : kReplacedCursors) system_.replace_with_transparent(id);
  hidden_ = true;
}

void CursorState::restore_cursors_for_good() {
  Guard guard(*this);
  closing_ = true;
  if (hidden_) {
    system_.restore();
    hidden_ = false;
  }
}

void CursorState::restore_without_waiting() {
  // The calling thread already holds the lock: it restores without touching hidden_ rather than
  // deadlock.
  if (holder_ == std::this_thread::get_id()) {
    system_.restore();
    return;
  }
  std::unique_lock guard(lock_, std::try_to_lock);
  // Another thread holds the lock: the cursors are restored anyway and hidden_ is left to that
  // thread.
  if (!guard.owns_lock()) {
    system_.restore();
    return;
  }
  if (hidden_) {
    system_.restore();
    hidden_ = false;
  }
}

}  // namespace korvel
