# The Windows side: the Win32 implementations of the seam, norvex.exe, the
# Win32 tests and the helpers that live inside Wine for tests and the demo.
enable_language(RC)

# One self-contained exe: no MinGW runtime DLLs next to it. Only -O0 builds
# need --allow-multiple-definition (GCC bug 110572, std::type_info::operator==);
# elsewhere it would hide real duplicate symbols.
set(norvex_static_link -static -static-libgcc -static-libstdc++
    $<$<CONFIG:Debug>:-Wl,--allow-multiple-definition>)
# The same commit builds to the same bytes in any folder: no link time stamp in
# the PE header, and no source or build folder in the objects.
add_link_options(-Wl,--no-insert-timestamp)
# Sections aligned to pages in the file as in memory, so that the loader can map
# the image instead of reading it section by section at every start (Wine reads a
# whole 2.9 MB exe otherwise). Every program here, the benchmarks' floors too.
add_link_options(-Wl,--file-alignment=4096 -Wl,--section-alignment=4096)
set(norvex_prefix_maps
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)
add_compile_options(${norvex_prefix_maps})
target_compile_options(norvex_core PRIVATE ${norvex_prefix_maps})  # defined before this file
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# The event messages: windmc writes the message table, the resource script
# that names it and the header of the IDs with their severity bits.
find_program(norvex_windmc x86_64-w64-mingw32-windmc REQUIRED)
set(norvex_messages ${norvex_generated}/messages)
set(norvex_messages_source ${CMAKE_SOURCE_DIR}/src/platform/win32/event_messages.mc)
add_custom_command(
  OUTPUT ${norvex_messages}/event_messages.h ${norvex_messages}/event_messages.rc ${norvex_messages}/MSG00409.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${norvex_messages}
  COMMAND ${norvex_windmc} -h ${norvex_messages} -r ${norvex_messages} ${norvex_messages_source}
  DEPENDS ${norvex_messages_source}
  COMMENT "Compiling the event messages")

file(GLOB norvex_win32_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp)
add_library(norvex_win32 STATIC ${norvex_win32_sources} ${norvex_messages}/event_messages.h)
target_include_directories(norvex_win32 PUBLIC ${norvex_messages})
# advapi32, mpr, shell32 and ole32 are loaded when a command first needs them
# (src/platform/win32/system_library.h), so they are not linked here.
target_link_libraries(norvex_win32 PUBLIC norvex_core uuid)

set(norvex_copyright "Copyright (c) The Norvex authors")
string(REPLACE "." "," norvex_version_commas ${PROJECT_VERSION})
set(norvex_manifest_file ${norvex_generated}/norvex.exe.manifest)
configure_file(src/norvex.exe.manifest.in ${norvex_manifest_file} @ONLY)
configure_file(src/norvex.rc.in ${norvex_generated}/norvex.rc @ONLY)

add_executable(norvex src/main.cpp ${norvex_generated}/norvex.rc)
# norvex.rc includes the message table's script, which names the table by its
# file name: windres finds it on the include path.
set_source_files_properties(${norvex_generated}/norvex.rc PROPERTIES
  OBJECT_DEPENDS "${norvex_messages}/event_messages.rc;${norvex_messages}/MSG00409.bin")
# Stripped in Release: the static runtime's debug sections are half the file,
# and every start pays for mapping them.
target_link_options(norvex PRIVATE -municode ${norvex_static_link} $<$<CONFIG:Release>:-s>)
target_link_libraries(norvex PRIVATE norvex_win32)

add_subdirectory(tests/win32)
add_subdirectory(tests/wine)
add_subdirectory(tests/e2e)
