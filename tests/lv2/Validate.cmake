# SPDX-License-Identifier: MIT
# lv2_validate (lv2-dev) on the bundle's description: sord_validate (sordi) checks it
# against the LV2 specification, and no error may be found. Arguments: -DBUNDLE=<bundle>.
# Without sord_validate (setup group hosts) it prints the line ctest reads as a skip.
find_program(lv2_validate lv2_validate)
find_program(sord_validate sord_validate)
if(NOT lv2_validate OR NOT sord_validate)
  message("SKIPPED: lv2_validate or sord_validate is not installed (bash scripts/setup.sh hosts)")
  return()
endif()
execute_process(COMMAND ${lv2_validate} ${BUNDLE}/manifest.ttl ${BUNDLE}/harrowgleam.ttl
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0 OR NOT "${out}${err}" MATCHES "Found 0 errors" OR "${out}${err}" MATCHES "error:")
  message(FATAL_ERROR "lv2_validate found errors")
endif()
