# cmake --install of a build into a directory of its own: the two programs
# and the manual page land where a Linux system looks for them, the page
# renders without a warning, and the installed program answers.
#   cmake -DBUILD_DIR=<build> -DMANUAL=<source>/velmor.1 -P install_check.cmake
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(prefix "${tmp}/velmor-install-${suffix}")

function(fail message)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("cmake --install failed: ${err}")
endif()
foreach(file bin/velmor bin/velmor-check share/man/man1/velmor.1)
  if(NOT EXISTS "${prefix}/${file}")
    fail("not installed: ${file}")
  endif()
endforeach()
file(READ "${MANUAL}" source)
file(READ "${prefix}/share/man/man1/velmor.1" installed)
if(NOT source STREQUAL installed)
  fail("the installed manual page differs from ${MANUAL}")
endif()

find_program(MAN man)
if(NOT MAN)
  fail("man is missing: the manual page cannot be checked")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 LC_ALL=C.UTF-8
                        "${MAN}" --warnings -E UTF-8 -l "${prefix}/share/man/man1/velmor.1"
                RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  fail("man velmor.1: ${rc} ${warnings}")
endif()
# Lines are filled and justified: words may stand apart by several blanks.
string(REGEX REPLACE "[ \n]+" " " page "${page}")
foreach(part "velmor --help" "--version" "Keine Adresse gefunden." "adrdat.dt" "velmor-check" "F1" "F2")
  string(FIND "${page}" "${part}" at)
  if(at EQUAL -1)
    fail("the manual page does not tell \"${part}\"")
  endif()
endforeach()

execute_process(COMMAND "${prefix}/bin/velmor" --version WORKING_DIRECTORY "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE version)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "velmor 2.0\n")
  fail("installed velmor --version: ${rc} ${version}")
endif()
file(REMOVE_RECURSE "${prefix}")
