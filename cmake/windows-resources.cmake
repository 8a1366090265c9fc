# The resources of korvel.exe: the application manifest, the program's icon
# (drawn at build time by the mark rasteriser, run on the build machine) and
# the version block. The icon also stays at build/windows/korvel.ico for the
# installer, which takes the version, the publisher and the web pages from
# build/windows/korvel-setup.nsh, so that korvel.exe and the setup name them alike.
enable_language(RC)
include(ExternalProject)

set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
set(host_args -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DKORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR})
if(KORVEL_CCACHE)
  list(APPEND host_args -DCMAKE_CXX_COMPILER_LAUNCHER=${KORVEL_CCACHE})
endif()
ExternalProject_Add(korvel_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/host-tools
  BINARY_DIR ${host_dir}
  CMAKE_ARGS ${host_args}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_dir}/korvel-ico)

set(KORVEL_ICON ${CMAKE_BINARY_DIR}/korvel.ico)
add_custom_command(OUTPUT ${KORVEL_ICON}
  COMMAND ${host_dir}/korvel-ico ${KORVEL_ICON}
  DEPENDS korvel_host_tools ${host_dir}/korvel-ico
  COMMENT "Drawing the program's icon")
add_custom_target(korvel_icon DEPENDS ${KORVEL_ICON})

set(KORVEL_PUBLISHER "Korvel")
set(KORVEL_ABOUT_URL "https://korvel.app" CACHE STRING "The product's web site")

set(KORVEL_MANIFEST ${CMAKE_BINARY_DIR}/korvel.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/app/win/korvel.manifest.in ${KORVEL_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/app/win/korvel.rc.in ${CMAKE_BINARY_DIR}/korvel.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/korvel.rc PROPERTIES OBJECT_DEPENDS "${KORVEL_ICON};${KORVEL_MANIFEST}")
target_sources(korvel PRIVATE ${CMAKE_BINARY_DIR}/korvel.rc)
add_dependencies(korvel korvel_icon)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/korvel-setup.nsh.in ${CMAKE_BINARY_DIR}/korvel-setup.nsh @ONLY)
