# Fails when a foundation or kernel target is compiled against Qt modules it
# must not use. Reads compile_commands.json, where every source file's command
# carries its target's whole (transitive) include path: linking Qt6::Widgets
# anywhere below a target puts QtWidgets there.
#
#   cmake -DCOMPILE_COMMANDS=<file> -DNO_QT=<targets> -DNO_WIDGETS=<targets> -P CheckTargetDependencies.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${COMPILE_COMMANDS}")
  message(FATAL_ERROR "no compile commands at '${COMPILE_COMMANDS}'")
endif()
file(READ "${COMPILE_COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")

set(seen "")
set(failures "")
foreach(i RANGE ${last})
  string(JSON command GET "${json}" ${i} command)
  if(NOT command MATCHES "CMakeFiles/([A-Za-z0-9_.-]+)\\.dir/")
    continue()
  endif()
  set(target "${CMAKE_MATCH_1}")
  string(JSON file GET "${json}" ${i} file)
  if(target IN_LIST NO_QT AND command MATCHES "/qt6|QT_[A-Z]+_LIB")
    list(APPEND failures "${target} must not use Qt: ${file}")
  elseif(target IN_LIST NO_WIDGETS AND command MATCHES "QtWidgets|QT_WIDGETS_LIB")
    list(APPEND failures "${target} must not use Qt Widgets: ${file}")
  endif()
  list(APPEND seen "${target}")
endforeach()

foreach(target IN LISTS NO_QT NO_WIDGETS)
  if(NOT target IN_LIST seen)
    list(APPEND failures "${target}: no compile command found (target renamed or gone?)")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Dependency rule broken:\n  ${text}")
endif()
list(LENGTH NO_QT a)
list(LENGTH NO_WIDGETS b)
message(STATUS "Dependency rules hold: ${a} targets without Qt, ${b} without Qt Widgets")
