# The folders of src/ are layers: each room includes only itself and the rooms below it
# (docs/architecture.md). Every #include "room/..." of every file under src/ is checked
# against that order, and each one that runs upward is named.
# Run as: cmake -DSOURCE_DIR=<source tree> -P rooms.cmake

cmake_minimum_required(VERSION 3.20)

# The rooms each room may include besides itself.
set(below_app editor bulletin settings node door core console)
set(below_door settings core console)
set(below_editor core console)
set(below_bulletin settings core console)
set(below_settings core console)
set(below_node settings core console)
set(below_core console)
set(below_console "")
set(rooms app door editor bulletin settings node core console)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cc")
set(upward "")
set(checked 0)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" room "${source}")
  if(NOT room IN_LIST rooms)
    list(APPEND upward "src/${source}: in no room of the order")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*$" "\\1" target "${line}")
    math(EXPR checked "${checked} + 1")
    if(NOT target STREQUAL room AND NOT target IN_LIST below_${room})
      string(STRIP "${line}" line)
      list(APPEND upward "src/${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(upward)
  list(JOIN upward "\n  " report)
  message(FATAL_ERROR "Includes against the order of the rooms:\n  ${report}")
endif()
message(STATUS "${checked} includes follow the order of the rooms")
