# Installs the build into a scratch prefix (not the one it was configured for), then builds
# the host example against it twice and runs each: once as a CMake project that finds the
# package with find_package, once with the compiler flags pkg-config gives.
# Arguments: -DBUILD_DIR -DSOURCE_DIR -DWORK_DIR -DLIBDIR (relative to the prefix) -DC_COMPILER
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(f include/harrowgleam.h ${LIBDIR}/harrowgleam.so lib/vst/harrowgleam.so
    ${LIBDIR}/cmake/Harrowgleam/HarrowgleamConfig.cmake ${LIBDIR}/pkgconfig/harrowgleam.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# find_package
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/build
  -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer run failed: ${out}")
endif()
message(STATUS "consumer (find_package): ${out}")

# pkg-config, as the README shows it: cc host.c $(pkg-config --cflags --libs harrowgleam) -lm
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs harrowgleam
  RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config failed: ${errors}")
endif()
message(STATUS "pkg-config --cflags --libs harrowgleam: ${flags}")
foreach(expected "-I${prefix}/include" "-L${prefix}/${LIBDIR}" "-l:harrowgleam.so")
  string(FIND " ${flags} " " ${expected} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config does not give ${expected}")
  endif()
endforeach()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${C_COMPILER} ${SOURCE_DIR}/examples/host.c ${flags} -lm -o ${WORK_DIR}/host
  RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building with pkg-config's flags failed: ${errors}")
endif()
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
execute_process(COMMAND ${WORK_DIR}/host RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "host built with pkg-config's flags failed: ${out}")
endif()
message(STATUS "consumer (pkg-config): ${out}")

# The installed tool finds the installed library by itself.
if(EXISTS ${prefix}/bin/harrowgleam)
  execute_process(COMMAND ${prefix}/bin/harrowgleam --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed tool does not run: ${out}")
  endif()
endif()
