# korvel_close_tray: closes a running receiver through its tray window (end-to-end tests).
if(WIN32)
  add_executable(korvel_close_tray ${CMAKE_CURRENT_LIST_DIR}/close/close_tray.cpp)
  target_link_libraries(korvel_close_tray PRIVATE korvel_warnings user32)
  target_link_options(korvel_close_tray PRIVATE -municode)
endif()
