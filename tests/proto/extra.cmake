# The differential test against libsodium runs in the native builds only.
if(NOT WIN32)
  find_library(KORVEL_SODIUM sodium REQUIRED)
  target_link_libraries(korvel_proto_tests PRIVATE ${KORVEL_SODIUM})
endif()
