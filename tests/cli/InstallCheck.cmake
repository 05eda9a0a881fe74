# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks that the tool and its manual page
# are where cmake --install puts them, and that man renders the page without a warning.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(f bin/harrowgleam share/man/man1/harrowgleam.1)
  if(NOT EXISTS ${WORK_DIR}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND ${WORK_DIR}/bin/harrowgleam --version RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed tool does not run")
endif()
# Last, so that a missing man skips only its own check (setup group tools installs it).
find_program(MAN man)
if(NOT MAN)
  message("SKIPPED: man is not installed, the page's rendering is not checked (bash scripts/setup.sh tools)")
  return()
endif()
execute_process(COMMAND ${MAN} --warnings -l ${WORK_DIR}/share/man/man1/harrowgleam.1
  RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "" OR NOT page MATCHES "target-lufs")
  message(FATAL_ERROR "man does not render the page cleanly: ${warnings}")
endif()
