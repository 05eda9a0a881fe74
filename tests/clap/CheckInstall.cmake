# SPDX-License-Identifier: MIT
# cmake --install puts harrowgleam.clap into <prefix>/lib/clap, relative to the prefix,
# and DESTDIR moves the whole tree.
#   cmake -DBUILD_DIR=<build tree> -DWORK=<scratch folder> -P CheckInstall.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/prefix/lib/clap/harrowgleam.clap)
  message(FATAL_ERROR "no ${WORK}/prefix/lib/clap/harrowgleam.clap after install (${rc})")
endif()
set(ENV{DESTDIR} ${WORK}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/stage/usr/lib/clap/harrowgleam.clap)
  message(FATAL_ERROR "no ${WORK}/stage/usr/lib/clap/harrowgleam.clap with DESTDIR (${rc})")
endif()
message(STATUS "installed into lib/clap under the prefix and under DESTDIR")
