# The Windows build (preset "windows", toolchain cmake/mingw-w64-x86_64.cmake): the core, the
# simulated PC for the portable tests, what patrev shares with the Linux PC (platform/desktop,
# the session record, text), the Windows platform, the tests under Wine and the release zip.
# patrev-sim is not built: see docs/windows.md.

# Debian's googletest sources, built with the cross compiler (there is no mingw package).
set(PATREV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest's sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PATREV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# SDL2.dll from Debian's libsdl2 source package, built once into the build tree.
set(PATREV_SDL2_WINDOWS ${CMAKE_BINARY_DIR}/sdl2 CACHE PATH "where SDL2 for Windows is built")
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-sdl2-windows ${PATREV_SDL2_WINDOWS}
  RESULT_VARIABLE sdl2_built)
if(NOT sdl2_built EQUAL 0)
  message(FATAL_ERROR "SDL2 for Windows could not be built (scripts/build-sdl2-windows)")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH ${PATREV_SDL2_WINDOWS}/prefix)
find_package(SDL2 CONFIG REQUIRED)

# the programs' manifest (platform/windows/utf8_manifest.rc)
enable_language(RC)

add_subdirectory(vbe)
add_subdirectory(serial)
add_subdirectory(patrev)
add_subdirectory(crtfxcfg)
add_subdirectory(platform/devices)
add_subdirectory(platform/sim)
add_subdirectory(platform/text)
# zlib linked in (libz-mingw-w64-dev): no zlib1.dll beside the programs
set(ZLIB_USE_STATIC_LIBS ON)
add_subdirectory(platform/record)
add_subdirectory(platform/desktop)
add_subdirectory(platform/windows)

enable_testing()
add_subdirectory(tests/windows)
