# Checks of the release (scripts/release), run with the native tests.
find_program(norvex_python3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# The package manifests and the archive writer, on small fixtures.
add_test(NAME release_packaging
         COMMAND ${norvex_python3} -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/release)
set_tests_properties(release_packaging PROPERTIES LABELS release TIMEOUT 120)

# Two release builds of the committed tree in two folders give the same bytes.
# Each is a from-scratch cross build of norvex.exe without the compiler cache.
add_test(NAME release_reproducible COMMAND ${CMAKE_SOURCE_DIR}/scripts/release --check)
set_tests_properties(release_reproducible PROPERTIES LABELS release TIMEOUT 3600)
