# patrev on a modern Linux PC: the device models over SDL2, termios and ppdev. Optional: built
# only where SDL2 is found (CI installs it).
find_package(SDL2 CONFIG QUIET)
if(SDL2_FOUND)
  add_library(platform_host STATIC
    ${CMAKE_CURRENT_LIST_DIR}/device_reopen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display_gl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display_lost_x11.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display_sdl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_notice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keyboard_sdl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lpt_ppdev.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pc_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/retrace_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial_termios.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trigger_outputs.cpp)
  # the Wayland display behind XWayland is asked for its outputs' scale where the library is
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
  endif()
  if(WAYLAND_CLIENT_FOUND)
    target_sources(platform_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/display_xwayland.cpp)
    target_link_libraries(platform_host PRIVATE PkgConfig::WAYLAND_CLIENT)
    target_compile_definitions(platform_host PRIVATE PATREV_HOST_WAYLAND_CLIENT=1)
  endif()
  find_package(Threads REQUIRED)
  find_package(X11 REQUIRED)
  target_link_libraries(platform_host PUBLIC platform_devices platform_record platform_text SDL2::SDL2
    Threads::Threads X11::X11 PRIVATE program_version)
  if(TARGET platform_host_io)
    target_link_libraries(platform_host PUBLIC platform_host_io)
  endif()

  add_executable(patrev ${CMAKE_CURRENT_LIST_DIR}/main_patrev.cpp)
  target_link_libraries(patrev PRIVATE program_version
    "$<LINK_GROUP:RESCAN,patrev_core,vbe,serial,platform_host,platform_devices>")
else()
  message(STATUS "SDL2 not found: patrev for the Linux PC (platform/host) is not built")
endif()
