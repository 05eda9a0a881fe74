# SPDX-License-Identifier: MIT
# Runs Ardour's VST 3 scanner on the bundle with a throw-away HOME and checks the cache
# entry it wrote: the class, its category and two inputs and outputs. Arguments:
# -DBUNDLE=<harrowgleam.vst3> -DWORK=<scratch folder>. Without Ardour (setup group hosts)
# it fails, or with -DOPTIONAL=ON prints the line the ctest test reads as a skip.
file(GLOB scanners /usr/lib/ardour*/ardour-vst3-scanner)
if(NOT scanners)
  if(OPTIONAL)
    message("SKIPPED: Ardour's VST 3 scanner is not installed (bash scripts/setup.sh hosts)")
    return()
  endif()
  message(FATAL_ERROR "Ardour's VST 3 scanner is not installed (bash scripts/setup.sh hosts)")
endif()
list(SORT scanners)
list(GET scanners -1 scanner)
get_filename_component(ardour_lib ${scanner} DIRECTORY)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home)
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_CACHE_HOME} ${WORK}/home/.cache)
set(ENV{LD_LIBRARY_PATH} ${ardour_lib})
execute_process(COMMAND ${scanner} -v -f ${BUNDLE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
message(STATUS "${output}${errors}")
# The scanner exits 0 also when it found no class it could create: the cache decides.
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scanner failed with ${result}")
endif()
file(GLOB_RECURSE caches ${WORK}/home/*.v3i)
if(NOT caches)
  message(FATAL_ERROR "scanner wrote no plug-in cache")
endif()
list(GET caches 0 cache)
file(READ ${cache} info)
message(STATUS "${info}")
foreach(expected
    "uid=\"486172726F77676C65616D2056535433\"" "name=\"Harrowgleam\"" "vendor=\"Harrowgleam\""
    "category=\"Fx|Dynamics\"" "n_inputs=\"2\"" "n_outputs=\"2\"" "n_aux_inputs=\"0\""
    "n_midi_inputs=\"0\"")
  string(FIND "${info}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "scanner did not report ${expected}")
  endif()
endforeach()
