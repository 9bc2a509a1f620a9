# What `cmake --install` puts under the prefix, the manual pages, and the Debian package made from
# the same rules (`cpack` in the build folder). Nothing else is installed: no libraries, no
# tests, no DOS programs (those go into the DOS release archive of the preset "dos").
include(GNUInstallDirs)

# The Linux programs a user gets on the PATH. To add one: put its target name here and write its
# manual page man/NAME.1.scd (see man/CMakeLists.txt); the package test and the manual page
# check then cover it. A target missing from this build (patrev without SDL2) is left out.
set(PATREV_INSTALLED_PROGRAMS patrev crtfxcfg patrev-sim make_crtfx_fixture patrev-plan)
# Programs of tools/ that are deliberately not installed.
set(PATREV_UNINSTALLED_PROGRAMS)

set(PATREV_BUILT_PROGRAMS)
foreach(program ${PATREV_INSTALLED_PROGRAMS})
  if(TARGET ${program})
    list(APPEND PATREV_BUILT_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${PATREV_BUILT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The docs as an installed user reads them: the build tree's programs
# (build/default/tools/patrev-sim, build/default/platform/posix/patrev) by their names on the
# PATH. Written again whenever a doc changes.
set(installed_docs ${CMAKE_BINARY_DIR}/installed-docs)
file(GLOB_RECURSE doc_pages CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/docs/*.md)
foreach(page README.md ${doc_pages})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${page})
  file(READ ${CMAKE_SOURCE_DIR}/${page} text)
  foreach(program ${PATREV_INSTALLED_PROGRAMS})
    foreach(folder tools platform/posix)
      string(REPLACE "build/default/${folder}/${program}" "${program}" text "${text}")
    endforeach()
  endforeach()
  set(old_text "")
  if(EXISTS ${installed_docs}/${page})
    file(READ ${installed_docs}/${page} old_text)
  endif()
  if(NOT old_text STREQUAL text)
    file(WRITE ${installed_docs}/${page} "${text}")
  endif()
endforeach()
install(FILES ${installed_docs}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${installed_docs}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.png")

# Debian policy's copyright file and the changelog, gzipped without a time stamp so that the
# package is the same from one build to the next.
find_program(PATREV_GZIP gzip REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
execute_process(COMMAND ${PATREV_GZIP} -9nc ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES cmake/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

find_program(PATREV_PYTHON NAMES python3 REQUIRED)
add_subdirectory(man)

# A program added to tools/ or platform/posix/ must be listed above, one way or the other.
set(unlisted)
foreach(folder tools platform/posix)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST PATREV_INSTALLED_PROGRAMS
       AND NOT target IN_LIST PATREV_UNINSTALLED_PROGRAMS)
      list(APPEND unlisted ${target})
    endif()
  endforeach()
endforeach()
add_test(NAME every_program_installed_or_not_on_purpose
  COMMAND ${PATREV_PYTHON} -c "import sys
if sys.argv[1:]:
    sys.exit('not in PATREV_INSTALLED_PROGRAMS nor PATREV_UNINSTALLED_PROGRAMS '
             '(cmake/Install.cmake): ' + ' '.join(sys.argv[1:]))" ${unlisted})

# The Debian package: dependencies from the binaries by dpkg-shlibdeps.
set(PATREV_PACKAGE_MAINTAINER "patrev maintainers <maintainers@patrev.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME patrev)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PATREV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "visual evoked potential stimuli with frame triggers, and the refresh-rate driver editor")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "patrev presents full-screen pattern-reversal and onset/offset stimuli (checkerboards, bars,
windmills, dartboards, luminance flashes) with a trigger byte on the printer port every
frame, keys and remote commands over a serial line. patrev-sim runs it on a simulated PC
for scripted, headless sessions. crtfxcfg edits the timing records of a refresh-rate driver
file; make_crtfx_fixture writes a file of that layout to try it on.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package built, inspected, installed into a scratch root, run and removed again. Only in
# a build without sanitizers, whose binaries are the ones shipped.
if(NOT PATREV_SANITIZE)
  find_program(PATREV_DPKG_SHLIBDEPS dpkg-shlibdeps)
  add_test(NAME debian_package
    COMMAND ${PATREV_PYTHON} ${CMAKE_SOURCE_DIR}/tests/package/debian_package_test.py
            --cpack-config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
            --cpack ${CMAKE_CPACK_COMMAND}
            --version ${PROJECT_VERSION}
            --docs ${CMAKE_SOURCE_DIR}/docs
            --source ${CMAKE_SOURCE_DIR}
            --programs ${PATREV_BUILT_PROGRAMS})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
