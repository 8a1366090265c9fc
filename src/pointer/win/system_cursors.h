#pragma once
// The process's one cursor state, over the Windows system cursors.
#include "pointer/cursor_state.h"

namespace korvel {

CursorState& system_cursors();

}  // namespace korvel
