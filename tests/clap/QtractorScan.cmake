# SPDX-License-Identifier: MIT
# Runs Qtractor's plug-in scanner (a real CLAP host's, built against the published
# headers) on the plug-in file and checks that it finds both plug-ins with their ports
# and parameters. Arguments: -DPLUGIN=<path of harrowgleam.clap> -DWORK=<scratch folder>.
# Without Qtractor (setup group hosts) it fails, or with -DOPTIONAL=ON prints the line the
# ctest test reads as a skip.
file(GLOB scanners /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan)
if(NOT scanners)
  if(OPTIONAL)
    message("SKIPPED: Qtractor's scanner is not installed (bash scripts/setup.sh hosts)")
    return()
  endif()
  message(FATAL_ERROR "Qtractor's scanner is not installed (bash scripts/setup.sh hosts)")
endif()
list(GET scanners 0 scanner)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home)
file(WRITE ${WORK}/request "CLAP:${PLUGIN}\n")
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_CONFIG_HOME} ${WORK}/home/.config)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${scanner} INPUT_FILE ${WORK}/request
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
message(STATUS "${output}${errors}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scanner failed with ${result}")
endif()
# One line a plug-in: type|name|audio in:out|MIDI in:out|parameters in:out|flags|file|index|id
foreach(expected
    "CLAP|Harrowgleam|2:2|0:0|5:0|[^|]*|${PLUGIN}|0|"
    "CLAP|Harrowgleam Mono|1:1|0:0|5:0|[^|]*|${PLUGIN}|1|")
  string(REPLACE "|" "\\|" pattern "${expected}")
  string(REPLACE "\\|[^\\|]*\\|" "\\|[^|]*\\|" pattern "${pattern}")
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "the scan does not show ${expected}")
  endif()
endforeach()
