#include "pointer/cursor_state.h"

namespace korvel {

void CursorState::set_cursor_hidden(bool hide) {
  std::lock_guard guard(lock_);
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
  std::lock_guard guard(lock_);
  closing_ = true;
  if (hidden_) {
    system_.restore();
    hidden_ = false;
  }
}

void CursorState::restore_without_waiting() {
  std::unique_lock guard(lock_, std::try_to_lock);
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
