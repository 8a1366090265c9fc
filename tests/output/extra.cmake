# A Windows window that records the keyboard messages it receives, for the
# end-to-end tests of injected keys and text.
if(WIN32)
  add_executable(korvel_keyprobe ${CMAKE_CURRENT_SOURCE_DIR}/output/keyprobe/keyprobe.cpp)
  target_link_libraries(korvel_keyprobe PRIVATE korvel_warnings)
  target_link_options(korvel_keyprobe PRIVATE -mwindows -municode)
endif()
