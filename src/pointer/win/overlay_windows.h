#pragma once
// The big pointer's two layered windows, made on the calling thread, which
// then owns them and must pump their messages (the frame loop does).
#include <windows.h>

#include <memory>

#include "pointer/overlay.h"

namespace korvel {

// Switches the thread to per-monitor v2 DPI awareness, registers the window
// class and makes the dim layer and the sprite window. Nothing, with the
// system's error code, when a window can't be made.
std::unique_ptr<OverlaySystem> make_overlay_windows(DWORD& error);

}  // namespace korvel
