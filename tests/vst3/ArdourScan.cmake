# SPDX-License-Identifier: MIT
# Runs Ardour's VST 3 scanner on the bundle with a throw-away HOME and checks the cache
# entry it wrote: the class, its category and two inputs and outputs. Arguments:
# -DBUNDLE=<harrowgleam.vst3> -DWORK=<scratch folder>. Without Ardour (setup group hosts)
# it fails, or with -DOPTIONAL=ON prints the line the ctest test reads as a skip.
include(${CMAKE_CURRENT_LIST_DIR}/../support/Ardour.cmake)
if(OPTIONAL)
  hg_ardour_scanner(scanner vst3 SKIP)
else()
  hg_ardour_scanner(scanner vst3 FAIL)
endif()
hg_ardour_home()
# The scanner exits 0 also when it found no class it could create: the cache decides.
hg_ardour_scan(${scanner} ${BUNDLE} -v)
message(STATUS "${hg_scan_printout}")
hg_ardour_check_cache(v3i
    "uid=\"486172726F77676C65616D2056535433\"" "name=\"Harrowgleam\"" "vendor=\"Harrowgleam\""
    "category=\"Fx|Dynamics\"" "n_inputs=\"2\"" "n_outputs=\"2\"" "n_aux_inputs=\"0\""
    "n_midi_inputs=\"0\"")
