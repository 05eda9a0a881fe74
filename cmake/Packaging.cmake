# SPDX-License-Identifier: MIT
# The Debian package, made by CPack's DEB generator from the install rules
# (bash scripts/package.sh configures for the prefix /usr and runs it): the documentation
# files every Debian package carries and the package's metadata. Architecture and
# Depends come from dpkg and dpkg-shlibdeps when the package is made.
set(HG_PACKAGE_MAINTAINER "Harrowgleam developers <harrowgleam@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
set(HG_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/harrowgleam)

# Debian's machine-readable copyright file, its licence text taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE hg_licence)
string(FIND "${hg_licence}" "Permission is hereby granted" hg_start)
string(SUBSTRING "${hg_licence}" ${hg_start} -1 hg_licence)
string(STRIP "${hg_licence}" hg_licence)
string(REPLACE "\n\n" "\n.\n" hg_licence "${hg_licence}")
string(REPLACE "\n" "\n " HG_LICENSE_BODY " ${hg_licence}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/packaging/copyright
  DESTINATION ${HG_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harrowgleam)
set(CPACK_PACKAGE_VENDOR "the Harrowgleam developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${HG_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look-ahead half-wave peak limiter for 32-bit float audio")
set(hg_plugins " - the VST 2 effect in /usr/lib/vst\n")
if(TARGET harrowgleam_lv2)
  string(APPEND hg_plugins " - the LV2 plug-ins in /usr/lib/lv2\n")
endif()
if(TARGET harrowgleam_clap)
  string(APPEND hg_plugins " - the CLAP plug-ins in /usr/lib/clap\n")
endif()
if(TARGET harrowgleam_vst3)
  string(APPEND hg_plugins " - the VST 3 plug-in in /usr/lib/vst3\n")
endif()
set(hg_python "")
if(TARGET harrowgleam_python)
  string(APPEND hg_python "\n - the Python package harrowgleam, for numpy arrays, and harrowgleam-dask,\n   which limits folders of files on a Dask cluster")
  # The extension is built for this Python and numpy's C interface: the relations
  # Debian's dh_numpy3 would write (from numpy's versions file); the batches need
  # dask.distributed.
  set(hg_numpy_depends "python3-numpy")
  if(EXISTS /usr/share/numpy3/versions)
    file(STRINGS /usr/share/numpy3/versions hg_numpy_abi REGEX "^abi ")
    file(STRINGS /usr/share/numpy3/versions hg_numpy_min REGEX "^api-min-version ")
    string(REPLACE "abi " "" hg_numpy_abi "${hg_numpy_abi}")
    string(REPLACE "api-min-version " "" hg_numpy_min "${hg_numpy_min}")
    set(hg_numpy_depends "python3-numpy (>= ${hg_numpy_min}), python3-numpy-abi${hg_numpy_abi}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${HG_PYTHON_VERSION}), python3 (<< ${HG_PYTHON_NEXT_VERSION}), ${hg_numpy_depends}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-distributed")
endif()
set(CPACK_PACKAGE_DESCRIPTION "\
Harrowgleam limits audio half-wave by half-wave: every run of samples
between two zero crossings waits complete in a delay line of one eighth
of a second and gets one gain, so its peak stays under the ceiling and
its shape is kept. Each channel is limited on its own, with exact
single-precision arithmetic that gives the same output on every machine.

This package holds:
${hg_plugins} - the command-line tool harrowgleam, which limits audio files
 - the C library with its header, pkg-config file and CMake package${hg_python}

The C library and the VST 2 effect are one file; /usr/lib/vst links to it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HG_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers
  ${PROJECT_SOURCE_DIR}/packaging/prerm)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# Staged files made ready for Debian: changelog and manual pages compressed.
set(CPACK_HG_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(CPACK_HG_VERSION ${PROJECT_VERSION})
set(CPACK_HG_DOC_DIR ${HG_DOC_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStaging.cmake)
include(CPack)
