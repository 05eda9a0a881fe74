# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before the Debian package is made from them
# (cmake/Packaging.cmake): adds the Debian changelog and compresses it and the manual
# pages as Debian wants them (gzip -9n: best compression, no name or time stamp).
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(NOT IS_DIRECTORY ${root}/usr)
  message(FATAL_ERROR "no staged files under ${root}")
endif()

file(STRINGS ${CPACK_HG_CHANGELOG} latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^harrowgleam \\(${CPACK_HG_VERSION}\\) ")
  message(FATAL_ERROR "${CPACK_HG_CHANGELOG}: the latest entry is not for version ${CPACK_HG_VERSION}")
endif()
file(COPY_FILE ${CPACK_HG_CHANGELOG} ${root}/usr/${CPACK_HG_DOC_DIR}/changelog)

file(GLOB_RECURSE pages ${root}/usr/share/man/*)
foreach(f IN LISTS pages ITEMS ${root}/usr/${CPACK_HG_DOC_DIR}/changelog)
  if(NOT f MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf ${f} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip ${f} failed")
    endif()
  endif()
endforeach()
