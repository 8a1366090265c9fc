# korvel_close_tray: closes a running receiver through its tray window (end-to-end tests).
if(WIN32)
  add_executable(korvel_close_tray ${CMAKE_CURRENT_LIST_DIR}/close/close_tray.cpp)
  target_link_libraries(korvel_close_tray PRIVATE korvel_warnings user32)
  target_link_options(korvel_close_tray PRIVATE -municode)
  # Loaded into the receiver by korvel_close_tray's window hook, to read the tray's menu.
  add_library(korvel_menu_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/close/menu_probe.cpp)
  target_link_libraries(korvel_menu_probe PRIVATE korvel_warnings user32)
  target_link_options(korvel_menu_probe PRIVATE -static)
  set_target_properties(korvel_menu_probe PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(korvel_close_tray korvel_menu_probe)
endif()
