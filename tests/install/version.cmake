# One version everywhere: the one the program shows (src/core/version.h) is what --version says,
# what both manual pages are headed with, and the upstream version of the Debian package.
# Run as: cmake -DSOURCE_DIR=<source> -DPROGRAM=<kavorn> [-DEMULATOR="qemu-arm -L /"] -P version.cmake

cmake_minimum_required(VERSION 3.20)

file(READ "${SOURCE_DIR}/src/core/version.h" header)
if(NOT header MATCHES "kProgramVersion = \"([0-9.]+)\"")
  message(FATAL_ERROR "no kProgramVersion in src/core/version.h")
endif()
set(version "${CMAKE_MATCH_1}")

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} "${PROGRAM}" --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
string(REGEX REPLACE "\n.*" "" first_line "${out}")
if(NOT status EQUAL 0 OR NOT first_line STREQUAL "kavorn ${version}")
  message(SEND_ERROR "kavorn --version says \"${first_line}\" (status ${status}), not \"kavorn ${version}\"")
endif()

foreach(page kavorn.1 kavorn-node.1)
  file(STRINGS "${SOURCE_DIR}/doc/${page}" heading REGEX "^\\.TH ")
  if(NOT heading MATCHES "\"kavorn ${version}\"")
    message(SEND_ERROR "doc/${page} is headed \"${heading}\", not with \"kavorn ${version}\"")
  endif()
endforeach()

# The newest entry of debian/changelog is the package of this version: kavorn (VERSION-N).
file(STRINGS "${SOURCE_DIR}/debian/changelog" entry LIMIT_COUNT 1)
if(NOT entry MATCHES "^kavorn \\(${version}-[0-9]+\\) ")
  message(SEND_ERROR "debian/changelog's newest entry is \"${entry}\", not a package of kavorn ${version}")
endif()
