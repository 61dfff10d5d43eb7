# Says after a ctest run why its skipped tests were skipped: ctest itself shows only "***Skipped",
# the reason (a missing tool and its package, a build without terminfo, running as root) being in
# each test's output. The tests that share a reason are counted on one line, the few named.
# ctest runs it after the tests (CTestCustom.cmake in the build directory):
#   cmake -DLOG=<build>/Testing/Temporary/LastTest.log -P skip_reasons.cmake

cmake_minimum_required(VERSION 3.20)

# ctest writes the log of the run as LOG.tmp, and names it LOG only after this script has run.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
  return()
endif()
file(READ "${LOG}" text)
# Brackets and semicolons would hold CMake's lists together or split them: stand-ins while parsing.
string(REPLACE "[" "<(" text "${text}")
string(REPLACE "]" ")>" text "${text}")
string(REPLACE ";" "<,>" text "${text}")
# Each test's name line, and the first line of each GoogleTest skip's message (after "FILE:LINE: Skipped").
string(REGEX MATCHALL "\n[0-9]+/[0-9]+ Test: [^\n]*|: Skipped\n[^\n]*" pieces "${text}")

set(reasons "")
set(name "")
foreach(piece IN LISTS pieces)
  if(piece MATCHES "^\n[0-9]+/[0-9]+ Test: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    continue()
  endif()
  string(REGEX REPLACE "^: Skipped\n" "" reason "${piece}")
  if(reason MATCHES "^<\\(  SKIPPED \\)> " OR reason STREQUAL "")
    set(reason "(no reason given)")
  endif()
  list(FIND reasons "${reason}" at)
  if(at EQUAL -1)
    list(LENGTH reasons at)
    list(APPEND reasons "${reason}")
    set(count_${at} 0)
    set(names_${at} "")
  endif()
  math(EXPR count_${at} "${count_${at}} + 1")
  list(APPEND names_${at} "${name}")
endforeach()

if(NOT reasons)
  return()
endif()
set(report "Why tests were skipped:")
list(LENGTH reasons total)
math(EXPR last "${total} - 1")
foreach(at RANGE ${last})
  list(GET reasons ${at} reason)
  if(count_${at} LESS_EQUAL 3)
    list(JOIN names_${at} ", " which)
  else()
    set(which "${count_${at}} tests")
  endif()
  string(APPEND report "\n  ${which}: ${reason}")
endforeach()
string(REPLACE "<(" "[" report "${report}")
string(REPLACE ")>" "]" report "${report}")
string(REPLACE "<,>" ";" report "${report}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${report}")
