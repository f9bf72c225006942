# The JSON library, from Debian's packages: libboost-json1.81-dev (every JSON
# text, used header-only). The host's include folder must not reach the MinGW
# build, so a project folder holds a link to just these headers. The build
# checks the version: the code relies on its documented interface, which is
# that of this release.
set(norvex_json_root ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${norvex_json_root})
foreach(dir boost)
  if(NOT EXISTS ${norvex_json_root}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${norvex_json_root}/${dir} SYMBOLIC)
  endif()
endforeach()

# The number a header #defines as `name`.
function(norvex_header_number out file name)
  file(STRINGS ${file} line REGEX "#define ${name}[ \t]+[0-9]+")
  string(REGEX REPLACE ".*#define ${name}[ \t]+([0-9]+).*" "\\1" number "${line}")
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

norvex_header_number(boost_version /usr/include/boost/version.hpp BOOST_VERSION)
if(NOT boost_version MATCHES "^1081[0-9][0-9]$")
  message(FATAL_ERROR "Boost 1.81 is needed for Boost.JSON, /usr/include/boost holds '${boost_version}' "
                      "(scripts/setup installs libboost-json1.81-dev)")
endif()
if(NOT EXISTS /usr/include/boost/json/basic_parser_impl.hpp)
  message(FATAL_ERROR "Boost.JSON's headers are missing (libboost-json1.81-dev; scripts/setup)")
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
