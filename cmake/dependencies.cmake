# Header-only JSON from Debian's nlohmann-json3-dev. The host's include folder
# must not reach the MinGW build, so a project folder holds a link to just the
# nlohmann headers.
set(norvex_json_root ${CMAKE_BINARY_DIR}/json-include)
if(NOT EXISTS ${norvex_json_root}/nlohmann)
  file(MAKE_DIRECTORY ${norvex_json_root})
  file(CREATE_LINK /usr/include/nlohmann ${norvex_json_root}/nlohmann SYMBOLIC)
endif()
add_library(norvex_json INTERFACE)
target_include_directories(norvex_json SYSTEM INTERFACE ${norvex_json_root})

# GoogleTest, built from Debian's sources for whichever target this is.
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
include(GoogleTest)
