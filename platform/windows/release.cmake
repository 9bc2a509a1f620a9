# The Windows release zip (target windows_release): patrev-VERSION-windows-x86_64.zip with the
# programs, SDL2.dll, README.TXT and patrev's own LICENSE.txt in CR LF line ends, and the
# licence texts of what the programs
# carry: SDL2 (the DLL), and, linked in statically, mingw-w64's runtime with winpthreads, GCC's
# runtime libraries (libstdc++, libgcc) under their runtime library exception, and zlib.
find_program(PATREV_ZIP zip REQUIRED)
set(release_name patrev-${PROJECT_VERSION}-windows-x86_64)
set(release_stage ${CMAKE_BINARY_DIR}/release/stage/${release_name})
set(release_archive ${CMAKE_BINARY_DIR}/release/${release_name}.zip)
set(PATREV_MINGW_RUNTIME_COPYRIGHT /usr/share/doc/mingw-w64-common/copyright CACHE FILEPATH
  "mingw-w64's runtime and winpthreads licences")
set(PATREV_ZLIB_COPYRIGHT /usr/share/doc/libz-mingw-w64-dev/copyright CACHE FILEPATH
  "zlib's licence (linked into patrev.exe)")
set(PATREV_GCC_RUNTIME_COPYRIGHT /usr/share/doc/gcc-mingw-w64-x86-64/copyright CACHE FILEPATH
  "GCC's runtime libraries' licences, with the runtime library exception")
# patrev.exe among the programs, and in README.TXT's list, where it is built.
set(release_programs crtfxcfg patrev-plan)
set(PATREV_README_PATREV_LINES "")
if(TARGET patrev)
  list(PREPEND release_programs patrev)
  # CR LF written here: configure_file's NEWLINE_STYLE converts the template's own lines only
  set(PATREV_README_PATREV_LINES "patrev.exe       full-screen pattern-reversal and onset/offset stimuli,\r\n                 with a trigger byte every frame (--help)\r\n")
endif()
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${release_stage}/LICENSE.txt @ONLY NEWLINE_STYLE DOS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/release/README.TXT.in ${release_stage}/README.TXT @ONLY
  NEWLINE_STYLE DOS)
set(release_program_files)
foreach(program ${release_programs})
  list(APPEND release_program_files $<TARGET_FILE:${program}>)
endforeach()
# The pages README.TXT points to.
set(release_docs ${CMAKE_SOURCE_DIR}/docs/windows.md ${CMAKE_SOURCE_DIR}/docs/recording.md)
set(sdl2_dll ${PATREV_SDL2_WINDOWS}/prefix/bin/SDL2.dll)
set(sdl2_licence ${PATREV_SDL2_WINDOWS}/prefix/share/licenses/SDL2/LICENSE.txt)

add_custom_command(OUTPUT ${release_archive}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_stage}/LICENSES ${release_stage}/docs
          ${release_archive}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${release_stage}/LICENSES ${release_stage}/docs
  COMMAND ${CMAKE_COMMAND} -E copy ${release_docs} ${release_stage}/docs
  COMMAND ${CMAKE_COMMAND} -E copy ${release_program_files} ${sdl2_dll} ${release_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${sdl2_licence} ${release_stage}/LICENSES/SDL2.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PATREV_MINGW_RUNTIME_COPYRIGHT}
          ${release_stage}/LICENSES/mingw-w64-runtime.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PATREV_GCC_RUNTIME_COPYRIGHT}
          ${release_stage}/LICENSES/gcc-runtime.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PATREV_ZLIB_COPYRIGHT} ${release_stage}/LICENSES/zlib.txt
  # stripped: the debug information stays in the build tree
  COMMAND ${CMAKE_STRIP} --strip-debug ${release_stage}/*.exe ${release_stage}/SDL2.dll
  COMMAND ${PATREV_ZIP} -q -X -r ${release_archive} ${release_name}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/release/stage
  DEPENDS ${release_programs} ${sdl2_dll} ${release_docs} ${release_stage}/README.TXT
          ${release_stage}/LICENSE.txt
  COMMENT "Windows release zip ${release_name}.zip")
add_custom_target(windows_release ALL DEPENDS ${release_archive})
set(PATREV_WINDOWS_RELEASE_ARCHIVE ${release_archive} CACHE INTERNAL "the Windows release zip")
