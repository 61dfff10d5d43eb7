# The manual pages render without a single warning.
# Run as: cmake -DGROFF=<groff> [-DMANDOC=<mandoc>] -DPAGES=<page;page> -P lint.cmake

cmake_minimum_required(VERSION 3.20)

set(failed FALSE)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND "${GROFF}" -ww -t -man -z "${page}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(SEND_ERROR "groff on ${page} (status ${status}):\n${out}${err}")
    set(failed TRUE)
  endif()
  if(MANDOC)
    execute_process(COMMAND "${MANDOC}" -T lint -W warning "${page}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      message(SEND_ERROR "mandoc on ${page} (status ${status}):\n${out}${err}")
      set(failed TRUE)
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the manual has warnings")
endif()
