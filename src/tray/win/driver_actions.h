#pragma once
// The tray's actions that leave the receiver: the gamepad driver's installer,
// the restart, and the log, help and release pages.
#include <optional>
#include <string>

#include "tray/driver_watch.h"

namespace korvel {

inline constexpr wchar_t driver_installer_name[] = L"ViGEmBus_1.22.0_x64_x86_arm64.exe";

// The installer next to the program's executable, when its metadata can be read.
std::optional<std::wstring> find_driver_installer();
// Whether this copy was installed by the receiver's setup (which then leaves
// the driver's release page to the menu when the installer isn't beside it).
bool installed_copy();
// Runs the installer elevated on a thread of its own and restarts the receiver
// once it ends; returns at once. A declined prompt changes nothing. The watch
// knows of the run meanwhile, so that the timer leaves the restart to it.
void run_driver_installer(std::wstring path, DriverWatch& watch);
// Starts a fresh copy without options, restores the cursors and ends this one.
[[noreturn]] void restart();
// What restart() does first, before the fresh copy starts (the tray takes its
// icon away). Set once by the tray; restart() may run on any thread.
void set_before_restart(void (*step)());
// The fresh copy: the program at `exe` without arguments, with this process's
// environment and standard handles (and no other handle). False when it
// could not be started.
bool start_fresh_copy(const std::wstring& exe);

void open_release_page();
void open_log();
void open_help();

}  // namespace korvel
