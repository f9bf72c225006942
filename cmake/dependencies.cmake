# Header-only JSON libraries from Debian's packages: libboost-json1.81-dev
# (every JSON text, used header-only) and nlohmann-json3-dev (only apply's
# document, until it too is built with Boost.JSON). The host's include folder
# must not reach the MinGW build, so a project folder holds links to just these
# headers. The build
# checks their versions: the code relies on their documented interfaces, which
# are those of these releases.
set(norvex_json_root ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${norvex_json_root})
foreach(dir nlohmann boost)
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

set(nlohmann_macros /usr/include/nlohmann/detail/abi_macros.hpp)
norvex_header_number(nlohmann_major ${nlohmann_macros} NLOHMANN_JSON_VERSION_MAJOR)
norvex_header_number(nlohmann_minor ${nlohmann_macros} NLOHMANN_JSON_VERSION_MINOR)
if(NOT "${nlohmann_major}.${nlohmann_minor}" STREQUAL "3.11")
  message(FATAL_ERROR "nlohmann-json 3.11 is needed, /usr/include/nlohmann holds "
                      "'${nlohmann_major}.${nlohmann_minor}' (scripts/setup installs it)")
endif()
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
