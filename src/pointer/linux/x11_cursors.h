#pragma once
// The process's one cursor state on X11: XFixes hides the cursor on the whole
// screen, and the server shows it again when the hiding connection closes.
#include <memory>

#include "pointer/cursor_state.h"
#include "pointer/linux/x11_connection.h"

namespace korvel {

CursorState& system_cursors();

// Hands the cursor state the connection that hides the cursor; it is kept for
// the life of the process. Before this, hiding does nothing.
void attach_cursor_connection(std::unique_ptr<X11Connection> connection);

}  // namespace korvel
