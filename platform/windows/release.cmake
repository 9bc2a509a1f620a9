# The Windows release zip (target windows_release): patrev-VERSION-windows-x86_64.zip with the
# programs, SDL2.dll, README.TXT, the docs and patrev's own LICENSE.txt in CR LF line ends, and
# the licence texts (in CR LF too) of what the programs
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
# The pages README.TXT and --help point to, and all they link to, in CR LF.
set(release_doc_names windows.md recording-windows.md record.md)
set(release_docs)
set(release_doc_commands)
foreach(doc ${release_doc_names})
  list(APPEND release_docs ${CMAKE_SOURCE_DIR}/docs/${doc})
  list(APPEND release_doc_commands COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/docs/${doc}
    -DOUT=${release_stage}/docs/${doc} -P ${CMAKE_CURRENT_LIST_DIR}/release/crlf.cmake)
endforeach()
set(sdl2_dll ${PATREV_SDL2_WINDOWS}/prefix/bin/SDL2.dll)
set(sdl2_licence ${PATREV_SDL2_WINDOWS}/prefix/share/licenses/SDL2/LICENSE.txt)
set(release_licence_commands)
foreach(licence "${sdl2_licence}|SDL2" "${PATREV_MINGW_RUNTIME_COPYRIGHT}|mingw-w64-runtime"
        "${PATREV_GCC_RUNTIME_COPYRIGHT}|gcc-runtime" "${PATREV_ZLIB_COPYRIGHT}|zlib")
  string(REPLACE "|" ";" licence "${licence}")
  list(GET licence 0 from)
  list(GET licence 1 to)
  list(APPEND release_licence_commands COMMAND ${CMAKE_COMMAND} -DIN=${from}
    -DOUT=${release_stage}/LICENSES/${to}.txt -P ${CMAKE_CURRENT_LIST_DIR}/release/crlf.cmake)
endforeach()

add_custom_command(OUTPUT ${release_archive}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_stage}/LICENSES ${release_stage}/docs
          ${release_archive}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${release_stage}/LICENSES ${release_stage}/docs
  ${release_doc_commands}
  COMMAND ${CMAKE_COMMAND} -E copy ${release_program_files} ${sdl2_dll} ${release_stage}
  ${release_licence_commands}
  # stripped: the debug information stays in the build tree
  COMMAND ${CMAKE_STRIP} --strip-debug ${release_stage}/*.exe ${release_stage}/SDL2.dll
  COMMAND ${PATREV_ZIP} -q -X -r ${release_archive} ${release_name}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/release/stage
  DEPENDS ${release_programs} ${sdl2_dll} ${release_docs} ${release_stage}/README.TXT
          ${release_stage}/LICENSE.txt ${CMAKE_CURRENT_LIST_DIR}/release/crlf.cmake
  COMMENT "Windows release zip ${release_name}.zip")
add_custom_target(windows_release ALL DEPENDS ${release_archive})
set(PATREV_WINDOWS_RELEASE_ARCHIVE ${release_archive} CACHE INTERNAL "the Windows release zip")
