#pragma once
// The tray's actions that leave the receiver: the gamepad driver's installer,
// the restart, and the log, help and release pages.
#include <optional>
#include <string>

namespace korvel {

inline constexpr wchar_t driver_installer_name[] = L"ViGEmBus_1.22.0_x64_x86_arm64.exe";

// The installer next to the program's executable, when its metadata can be read.
std::optional<std::wstring> find_driver_installer();
// Runs the installer elevated on a thread of its own and restarts the receiver
// once it ends; returns at once. A declined prompt changes nothing.
void run_driver_installer(std::wstring path);
// Starts a fresh copy without options, restores the cursors and ends this one.
[[noreturn]] void restart();

void open_release_page();
void open_log();
void open_help();

}  // namespace korvel
