#pragma once
// What start-up asks of the desktop back end, implemented per platform.
#include <memory>
#include <optional>

#include "output/input_sink.h"

namespace korvel {

// Input sink without --print: runs the gamepad driver probe (which logs its own
// line) and builds the desktop back end. Nothing on a platform without one.
std::unique_ptr<InputSink> make_desktop_sink(std::optional<double> aspect);

// Whether the gamepad bus can be found and opened now, as start-up's probe
// does (the tray polls it to restart the receiver once the driver is there).
bool gamepad_driver_present();

// Lets go of the keys and buttons the desktop back end holds and undoes its
// passing keymap changes, for ways out of the process that skip the usual exit
// handling (the tray's Quit). Nothing where the back end holds nothing.
void release_desktop_input();

}  // namespace korvel
