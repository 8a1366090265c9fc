# Wayland clients (Linux only): libwayland-client and the client code
# that wayland-scanner writes from protocol descriptions at build time, both the
# distribution's (wayland-protocols, plasma-wayland-protocols) and the project's own
# for protocols no package carries.
if(NOT WIN32)
  enable_language(C)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KORVEL_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
  pkg_get_variable(KORVEL_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
  pkg_get_variable(KORVEL_WAYLAND_SCANNER wayland-scanner wayland_scanner)
  if(NOT KORVEL_WAYLAND_PROTOCOLS OR NOT KORVEL_WAYLAND_SCANNER)
    message(FATAL_ERROR "wayland-protocols or wayland-scanner is missing (see ./run setup)")
  endif()
  find_path(KORVEL_PLASMA_PROTOCOLS fake-input.xml PATHS /usr/share/plasma-wayland-protocols REQUIRED)

  set(protocol_files
    ${KORVEL_WAYLAND_PROTOCOLS}/stable/xdg-shell/xdg-shell.xml
    ${KORVEL_WAYLAND_PROTOCOLS}/unstable/xdg-output/xdg-output-unstable-v1.xml
    ${KORVEL_WAYLAND_PROTOCOLS}/staging/fractional-scale/fractional-scale-v1.xml
    ${KORVEL_WAYLAND_PROTOCOLS}/stable/viewporter/viewporter.xml
    ${KORVEL_PLASMA_PROTOCOLS}/fake-input.xml
    ${CMAKE_SOURCE_DIR}/src/base/linux/protocols/wlr-virtual-pointer-unstable-v1.xml
    ${CMAKE_SOURCE_DIR}/src/base/linux/protocols/virtual-keyboard-unstable-v1.xml
    ${CMAKE_SOURCE_DIR}/src/base/linux/protocols/wlr-layer-shell-unstable-v1.xml)
  set(out ${CMAKE_BINARY_DIR}/wayland)
  file(MAKE_DIRECTORY ${out})
  set(generated)
  foreach(xml IN LISTS protocol_files)
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(OUTPUT ${out}/${name}-client.h ${out}/${name}-protocol.c
      COMMAND ${KORVEL_WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client.h
      COMMAND ${KORVEL_WAYLAND_SCANNER} private-code ${xml} ${out}/${name}-protocol.c
      DEPENDS ${xml} VERBATIM)
    list(APPEND generated ${out}/${name}-client.h ${out}/${name}-protocol.c)
  endforeach()
  add_library(korvel_wayland_protocols STATIC ${generated})
  target_include_directories(korvel_wayland_protocols PUBLIC ${out})
  target_link_libraries(korvel_wayland_protocols PUBLIC PkgConfig::KORVEL_WAYLAND)
  target_link_libraries(korvel_core PUBLIC korvel_wayland_protocols)
endif()
