# X11 and its XTEST extension for the Linux desktop back ends.
find_package(X11 REQUIRED)
if(NOT TARGET X11::Xtst)
  message(FATAL_ERROR "libXtst is missing: run ./run setup (libxtst-dev)")
endif()
target_link_libraries(korvel_core PUBLIC X11::X11 X11::Xtst)
