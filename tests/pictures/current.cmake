# The README's pictures show what the program draws now: kavorn-pictures writes its
# ANSI files into a fresh directory, and each must equal the one in docs/ byte for
# byte, with no picture missing on either side. When a screen or the color bulletin
# changes, docs/make-pictures brings docs/ up to date.
# Run as: cmake -DTOOL=<kavorn-pictures> -DDOCS=<docs directory> -DOUT=<scratch directory> -P current.cmake

cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${TOOL}" "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kavorn-pictures failed (${status})")
endif()

file(GLOB drawn RELATIVE "${OUT}" "${OUT}/*.ans")
file(GLOB committed RELATIVE "${DOCS}" "${DOCS}/*.ans")
if(NOT drawn)
  message(FATAL_ERROR "kavorn-pictures wrote no picture into ${OUT}")
endif()
set(stale "")
foreach(name IN LISTS drawn)
  if(NOT EXISTS "${DOCS}/${name}")
    list(APPEND stale "${name} (not in docs/)")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/${name}" "${DOCS}/${name}" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale "${name} (differs from what the program draws now)")
  endif()
endforeach()
foreach(name IN LISTS committed)
  if(NOT name IN_LIST drawn)
    list(APPEND stale "${name} (no longer drawn)")
  endif()
endforeach()
if(stale)
  list(JOIN stale "\n  " report)
  message(FATAL_ERROR "The pictures in docs/ are stale:\n  ${report}\nRun docs/make-pictures and commit docs/.")
endif()
list(LENGTH drawn count)
message(STATUS "${count} pictures match what the program draws")
