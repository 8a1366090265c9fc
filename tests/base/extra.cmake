# korvel_hold_guard: holds the single-instance mutex as an elevated copy would (end-to-end tests).
if(WIN32)
  add_executable(korvel_hold_guard ${CMAKE_CURRENT_LIST_DIR}/guard/hold_guard.cpp)
  target_link_libraries(korvel_hold_guard PRIVATE korvel_warnings advapi32)
  target_link_options(korvel_hold_guard PRIVATE -municode)
endif()
