#pragma once
// What another copy of the program knows of the running tray's window.
#include <windows.h>

namespace korvel {

inline constexpr wchar_t tray_window_class[] = L"KorvelTray";
// Registered window message: show the welcome notice again (a second start).
inline constexpr wchar_t welcome_again_message[] = L"Korvel.WelcomeAgain";

}  // namespace korvel
