# SPDX-License-Identifier: MIT
# cmake --install puts the bundle harrowgleam.vst3 into <prefix>/lib/vst3, relative to the
# prefix, with the module and moduleinfo.json in their folders, and DESTDIR moves the
# whole tree.
#   cmake -DBUILD_DIR=<build tree> -DWORK=<scratch folder> -P CheckInstall.cmake
set(files Contents/x86_64-linux/harrowgleam.so Contents/Resources/moduleinfo.json)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
foreach(f IN LISTS files)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/prefix/lib/vst3/harrowgleam.vst3/${f})
    message(FATAL_ERROR "no ${WORK}/prefix/lib/vst3/harrowgleam.vst3/${f} after install (${rc})")
  endif()
endforeach()
set(ENV{DESTDIR} ${WORK}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE rc OUTPUT_QUIET)
foreach(f IN LISTS files)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/stage/usr/lib/vst3/harrowgleam.vst3/${f})
    message(FATAL_ERROR "no ${WORK}/stage/usr/lib/vst3/harrowgleam.vst3/${f} with DESTDIR (${rc})")
  endif()
endforeach()
message(STATUS "installed into lib/vst3/harrowgleam.vst3 under the prefix and under DESTDIR")
