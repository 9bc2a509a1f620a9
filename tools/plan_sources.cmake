# The planner's modules, for the Linux and the Windows build alike.
set(PATREV_PLAN_SOURCES plan.cpp plan_commands.cpp plan_light.cpp plan_luminance.cpp
  plan_monitor.cpp plan_options.cpp plan_rounding.cpp plan_rows.cpp plan_seating.cpp
  plan_timing.cpp plan_values.cpp plan_report.cpp)
list(TRANSFORM PATREV_PLAN_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
