# SPDX-License-Identifier: MIT
# Checks a DLL's tables with objdump: it imports from KERNEL32.dll and msvcrt.dll only
# (no compiler run-time DLL a user's machine may lack), and it exports exactly the names
# of the module-definition file (EXPORT_COUNT of them, 10 unless given), undecorated, each
# once. Used for harrowgleam.dll, the CLAP plug-in file and the VST 3 module.
#   cmake -DOBJDUMP=<objdump> -DDLL=<harrowgleam.dll> -DDEF_FILE=<harrowgleam.def>
#         [-DEXPORT_COUNT=<n>] -P CheckDllTables.cmake
cmake_policy(VERSION 3.25)
foreach(var OBJDUMP DLL DEF_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
if(NOT DEFINED EXPORT_COUNT)
  set(EXPORT_COUNT 10)
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${rc})")
endif()

# Imports: every "DLL Name: X" line.
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "DLL Name: *" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(APPEND imports ${name})
endforeach()
list(SORT imports)
if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll")
  message(FATAL_ERROR "imports are [${imports}], expected [kernel32.dll;msvcrt.dll]")
endif()

# Exports: no entry without a name (the address table is as long as the name table), and
# the lines "[  n] Name" after the name pointer table header.
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
set(address_count "${CMAKE_MATCH_1}")
string(REGEX MATCH "\\[Name Pointer/Ordinal\\] Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
if(address_count STREQUAL "" OR NOT address_count STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "export address table (${address_count}) and name table (${CMAKE_MATCH_1}) differ")
endif()

string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no export name table in ${DLL}")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] [^\n]+" export_lines "${table}")
set(exports "")
foreach(line IN LISTS export_lines)
  string(REGEX REPLACE "^\n[ \t]+\\[ *[0-9]+\\] " "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND exports ${name})
endforeach()
list(SORT exports)

# The names the module-definition file lists after EXPORTS.
file(STRINGS ${DEF_FILE} def_lines)
set(expected "")
set(in_exports FALSE)
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)( +DATA)?$")
    list(APPEND expected ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT expected)
list(LENGTH expected expected_count)
if(NOT expected_count EQUAL EXPORT_COUNT)
  message(FATAL_ERROR "${DEF_FILE} lists ${expected_count} names, expected ${EXPORT_COUNT}: [${expected}]")
endif()
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports are [${exports}], expected [${expected}]")
endif()
message(STATUS "imports: ${imports}")
message(STATUS "exports: ${exports}")
