#pragma once
// Where the receiver last put the pointer, in desktop layout pixels. A Wayland
// client can't read the pointer's position, so the big pointer follows this there.
// The pointer moved by anything else (the physical mouse) is not seen: the big
// pointer stays where the remote left it.
#include <cstdint>
#include <optional>

#include "pointer/overlay.h"

namespace korvel {

// An absolute position, as sent.
void note_sent_position(ScreenPoint position);
// A relative move, added to the last position (the bounds' centre before any) and kept inside the bounds.
void note_sent_motion(int32_t dx, int32_t dy, ScreenRect bounds);
std::optional<ScreenPoint> last_sent_position();
// Forgets the position: for tests.
void forget_sent_position();

}  // namespace korvel
