# SPDX-License-Identifier: MIT
# cmake --install puts the bundle under <prefix>/lib/lv2/harrowgleam.lv2, for --prefix
# and DESTDIR alike. Arguments: -DBUILD_DIR=<build tree> -DWORK=<scratch folder>
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
set(ENV{DESTDIR} ${WORK}/destdir)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/hg
  RESULT_VARIABLE rc2 OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(bundle ${WORK}/prefix/lib/lv2/harrowgleam.lv2 ${WORK}/destdir/opt/hg/lib/lv2/harrowgleam.lv2)
  foreach(file manifest.ttl harrowgleam.ttl harrowgleam-lv2.so)
    if(NOT EXISTS ${bundle}/${file})
      message(FATAL_ERROR "not installed: ${bundle}/${file}")
    endif()
  endforeach()
endforeach()
