# nlohmann/json is header-only. The cross build must not see the host's /usr/include,
# so it gets a folder that holds only a link to the library's own headers.
add_library(korvel_json INTERFACE)
find_path(KORVEL_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(json_root ${CMAKE_BINARY_DIR}/json-include)
if(NOT EXISTS ${json_root}/nlohmann)
  file(MAKE_DIRECTORY ${json_root})
  file(CREATE_LINK ${KORVEL_NLOHMANN_DIR}/nlohmann ${json_root}/nlohmann SYMBOLIC)
endif()
target_include_directories(korvel_json SYSTEM INTERFACE ${json_root})
