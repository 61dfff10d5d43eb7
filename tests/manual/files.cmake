# Each file kavorn(1) names under FILES is an entry of its own as a reader sees the page: rendered by
# each formatter there is, the entries' names are the lines of the section indented least, in order,
# and none runs into the text of the one before it (a missing .TP is not a warning to any linter).
# Run as: cmake -DGROFF=<groff> [-DMANDOC=<mandoc>] [-DMAN=<man>] -DPAGE=<kavorn.1> -P files.cmake

cmake_minimum_required(VERSION 3.20)

set(entries
  "SFNODE.DAT"
  "KAVORN.CFG"
  "basename.BBS, basename.CLR"
  "BBS.TMP, CLR.TMP"
  "KAVORN.SAV, KAVORN.S01 ... KAVORN.S99"
  "BBS.NEW, CLR.NEW"
  "SFNODE.DAT.kavorn-node-XXXXXX")

set(renders "groff|${GROFF}|-t|-man|-Tascii|-P-cbou|${PAGE}")
if(MANDOC)
  list(APPEND renders "mandoc|${MANDOC}|-Tascii|${PAGE}")
endif()
if(MAN)
  list(APPEND renders "man|${MAN}|-l|${PAGE}")
endif()
string(ASCII 8 backspace)
string(ASCII 27 escape)
foreach(render IN LISTS renders)
  string(REPLACE "|" ";" command "${render}")
  list(POP_FRONT command name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat PAGER=cat MANWIDTH=80 LC_ALL=C ${command}
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${name} could not render ${PAGE} (status ${status})")
    continue()
  endif()
  # Bold and underline as overstrikes or SGR: the letters alone.
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
  string(REGEX REPLACE "${escape}\\[[0-9;]*m" "" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(in_files FALSE)
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Z]")
      if(in_files)
        break()
      endif()
      if(line STREQUAL "FILES")
        set(in_files TRUE)
      endif()
    elseif(in_files AND NOT line MATCHES "^ *$")
      list(APPEND section "${line}")
    endif()
  endforeach()
  if(NOT section)
    message(SEND_ERROR "${name}: no FILES section in ${PAGE}")
    continue()
  endif()
  set(least 1000)
  foreach(line IN LISTS section)
    string(REGEX MATCH "^ *" indent "${line}")
    string(LENGTH "${indent}" width)
    if(width LESS least)
      set(least ${width})
    endif()
  endforeach()
  set(tags "")
  foreach(line IN LISTS section)
    string(REGEX MATCH "^ *" indent "${line}")
    string(LENGTH "${indent}" width)
    if(width EQUAL least)
      string(STRIP "${line}" tag)
      list(APPEND tags "${tag}")
    endif()
  endforeach()
  if(NOT tags STREQUAL entries)
    list(JOIN tags "\n  " shown)
    list(JOIN entries "\n  " wanted)
    message(SEND_ERROR "${name}: the FILES entries of ${PAGE} as rendered are\n  ${shown}\nnot\n  ${wanted}")
  endif()
endforeach()
