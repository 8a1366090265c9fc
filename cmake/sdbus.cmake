# sd-bus from libsystemd: the Linux build's D-Bus client (Bluetooth through BlueZ, the tray).
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVEL_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  target_link_libraries(korvel_core PUBLIC PkgConfig::KORVEL_SYSTEMD)
endif()
