# The manual pages render without a single warning, under each formatter a reader may have.
# Run as: cmake -DGROFF=<groff> [-DMANDOC=<mandoc>] [-DMAN=<man>] -DPAGES=<page;page> -P lint.cmake

cmake_minimum_required(VERSION 3.20)

set(failed FALSE)
foreach(page IN LISTS PAGES)
  set(checks "groff|${GROFF}|-ww|-t|-man|-z|${page}")
  if(MANDOC)
    list(APPEND checks "mandoc|${MANDOC}|-T|lint|${page}")
  endif()
  if(MAN)
    list(APPEND checks "man|${MAN}|--warnings|-l|${page}")
  endif()
  foreach(check IN LISTS checks)
    string(REPLACE "|" ";" command "${check}")
    list(POP_FRONT command name)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat PAGER=cat MANWIDTH=80 ${command}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    # groff and mandoc print nothing but warnings; man prints the page itself on its output.
    if(name STREQUAL "man")
      set(out "")
    endif()
    if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      message(SEND_ERROR "${name} on ${page} (status ${status}):\n${out}${err}")
      set(failed TRUE)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "the manual has warnings")
endif()
