# Installs the build into a fresh prefix and checks what a sysop gets there:
# both commands, both manual pages, the README with the pictures it shows and the
# example BBS, which runs from a copy of its own with kavorn found on PATH.
# Run as: cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DPREFIX=<scratch prefix> -P layout.cmake

cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${PREFIX}" "${PREFIX}-example")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${err}")
endif()

set(example "share/doc/kavorn/example")
foreach(file bin/kavorn bin/kavorn-node share/man/man1/kavorn.1 share/man/man1/kavorn-node.1
        ${example}/SFNODE.DAT ${example}/run-example.sh share/doc/kavorn/README.md)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(SEND_ERROR "not installed: ${file}")
  endif()
endforeach()
# Every file the installed README links to is beside it (its pictures, docs/*.png).
file(READ "${PREFIX}/share/doc/kavorn/README.md" readme)
string(REGEX MATCHALL "\\]\\([^)]+\\)" links "${readme}")
if(NOT links)
  message(SEND_ERROR "no links found in the installed README")
endif()
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\]\\(([^)# ]*).*$" "\\1" target "${link}")
  if(target MATCHES "^[a-z]+:" OR target STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS "${PREFIX}/share/doc/kavorn/${target}")
    message(SEND_ERROR "the installed README links to ${target}, which is not installed")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${PREFIX}/${example}/NEWS")
  message(SEND_ERROR "not installed: ${example}/NEWS/")
endif()
file(GLOB news "${PREFIX}/${example}/NEWS/*")
if(news)
  message(SEND_ERROR "the installed example's NEWS/ is not empty: ${news}")
endif()
foreach(pair "share/man/man1/kavorn.1=doc/kavorn.1" "share/man/man1/kavorn-node.1=doc/kavorn-node.1"
        "${example}/SFNODE.DAT=example/SFNODE.DAT")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 installed)
  list(GET pair 1 source)
  file(SHA256 "${PREFIX}/${installed}" got)
  file(SHA256 "${SOURCE_DIR}/${source}" want)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${installed} differs from ${source}")
  endif()
endforeach()

# The example, copied out of the prefix, runs the installed kavorn from PATH.
file(COPY "${PREFIX}/${example}/" DESTINATION "${PREFIX}-example")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=KAVORN "PATH=${PREFIX}/bin:/usr/bin:/bin"
                        sh "${PREFIX}-example/run-example.sh" /H
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(SEND_ERROR "the installed example's run-example.sh /H (status ${status}):\n${out}${err}")
endif()

execute_process(COMMAND "${PREFIX}/bin/kavorn-node" --help RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^Usage: kavorn-node")
  message(SEND_ERROR "the installed kavorn-node --help (status ${status}):\n${out}")
endif()
file(REMOVE_RECURSE "${PREFIX}" "${PREFIX}-example")
