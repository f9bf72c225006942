# The Windows side: the Win32 implementations of the seam, norvex.exe, the
# Win32 tests and the helpers that live inside Wine for tests and the demo.
enable_language(RC)

# One self-contained exe: no MinGW runtime DLLs next to it.
set(norvex_static_link -static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

file(GLOB norvex_win32_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp)
add_library(norvex_win32 STATIC ${norvex_win32_sources})
target_link_libraries(norvex_win32 PUBLIC norvex_core advapi32 mpr shell32 ole32 uuid)

add_executable(norvex src/main.cpp src/norvex.rc)
target_link_options(norvex PRIVATE -municode ${norvex_static_link})
target_link_libraries(norvex PRIVATE norvex_win32)

add_subdirectory(tests/win32)
add_subdirectory(tests/wine)
add_subdirectory(tests/e2e)
