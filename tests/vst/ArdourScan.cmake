# SPDX-License-Identifier: MIT
# Runs Ardour's VST 2 scanner on the plug-in with a throw-away HOME and checks what it
# found. Arguments: -DPLUGIN=<path of the library> -DWORK=<scratch folder>, and
# -DIN_PLACE=ON to scan the plug-in where it lies (an installed one) instead of a copy
# named <name>.so in the scratch folder. Without Ardour (setup group hosts) it fails,
# or with -DOPTIONAL=ON prints the line the ctest test reads as a skip.
include(${CMAKE_CURRENT_LIST_DIR}/../support/Ardour.cmake)
if(OPTIONAL)
  hg_ardour_scanner(scanner vst SKIP)
else()
  hg_ardour_scanner(scanner vst FAIL)
endif()
hg_ardour_home()
if(IN_PLACE)
  set(scanned ${PLUGIN})
else()
  # The library's own name (harrowgleam.so.1) is not a plug-in's; the copy's content is
  # that of the file the path leads to.
  get_filename_component(name ${PLUGIN} NAME_WE)
  set(scanned ${WORK}/${name}.so)
  file(COPY_FILE ${PLUGIN} ${scanned})
endif()
hg_ardour_scan(${scanner} ${scanned})
message(STATUS "${hg_scan_printout}")
# 'ZbKq' packed with its first character in the most significant byte.
math(EXPR id "(90 << 24) | (98 << 16) | (75 << 8) | 113")
hg_ardour_check_cache(v2i
    "id=\"${id}\"" "name=\"Harrowgleam\"" "n_inputs=\"2\"" "n_outputs=\"2\""
    "can_process_replace=\"1\"" "has_editor=\"0\"" "is_instrument=\"0\"")
