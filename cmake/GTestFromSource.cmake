# SPDX-License-Identifier: MIT
# GoogleTest built from Debian's sources (package googletest) with the current compiler,
# for cross builds where no GoogleTest package for the target exists. Provides the same
# targets as find_package(GTest): GTest::gtest, GTest::gtest_main, GTest::gmock.
set(HG_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${HG_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${HG_GTEST_SOURCE_DIR} (install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${HG_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
