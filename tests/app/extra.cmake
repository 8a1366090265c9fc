# The Windows resource test reads korvel.exe, so the program is built first.
if(WIN32 AND TARGET korvel_app_tests)
  add_dependencies(korvel_app_tests korvel)
  target_compile_definitions(korvel_app_tests PRIVATE KORVEL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(korvel_app_tests PRIVATE version)
endif()
