# xkbcommon (Linux only): which key of the desktop's keyboard layout types what,
# from the system's keyboard descriptions or from the X server's keymap.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVEL_XKB REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 x11-xcb)
  target_link_libraries(korvel_core PUBLIC PkgConfig::KORVEL_XKB)
endif()
