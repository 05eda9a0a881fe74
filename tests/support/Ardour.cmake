# SPDX-License-Identifier: MIT
# What the Ardour host tests share, included by their scripts (run with cmake -P): the VST 2
# and VST 3 ArdourScan.cmake, and tests/lv2's ArdourExport, ArdourPause and ArdourAutomation.
# Ardour runs in a throw-away home under WORK, with the dummy back end, never in the user's.
# The lookups are macros: a missing tool ends the including script there, with the line
# ctest reads as a skip ("SKIPPED: ... is not installed (bash scripts/setup.sh hosts)").

# hg_ardour_tools(<program>...): path_<program> for each program, or the skip.
macro(hg_ardour_tools)
  foreach(hg_program ${ARGN})
    find_program(path_${hg_program} ${hg_program})
    if(NOT path_${hg_program})
      message("SKIPPED: ${hg_program} is not installed (bash scripts/setup.sh hosts)")
      return()
    endif()
  endforeach()
endmacro()

# hg_ardour_scanner(<var> vst|vst3 SKIP|FAIL): <var> is the newest Ardour's VST 2 or VST 3
# scanner; without one, the skip (SKIP) or a fatal error (FAIL).
macro(hg_ardour_scanner var format missing)
  if("${format}" STREQUAL "vst3")
    set(hg_scanner_what "Ardour's VST 3 scanner")
  else()
    set(hg_scanner_what "Ardour's VST scanner")
  endif()
  file(GLOB hg_scanners /usr/lib/ardour*/ardour-${format}-scanner)
  if(NOT hg_scanners)
    if("${missing}" STREQUAL "SKIP")
      message("SKIPPED: ${hg_scanner_what} is not installed (bash scripts/setup.sh hosts)")
      return()
    endif()
    message(FATAL_ERROR "${hg_scanner_what} is not installed (bash scripts/setup.sh hosts)")
  endif()
  list(SORT hg_scanners)
  list(GET hg_scanners -1 ${var})
endmacro()

# hg_ardour_home([<Lua script>...]): WORK made anew, holding the home Ardour runs in
# (HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME point into it), the Lua scripts given in its
# scripts folder, where a session finds them by name.
function(hg_ardour_home)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/home/.config/ardour7/scripts)
  foreach(script IN LISTS ARGN)
    file(COPY ${script} DESTINATION ${WORK}/home/.config/ardour7/scripts)
  endforeach()
  set(ENV{HOME} ${WORK}/home)
  set(ENV{XDG_CONFIG_HOME} ${WORK}/home/.config)
  set(ENV{XDG_CACHE_HOME} ${WORK}/home/.cache)
endfunction()

# hg_ardour_scan(<scanner> <plug-in> [<option>...]): runs the scanner on the plug-in with
# Ardour's own libraries, writing its cache into the home; its printout goes to
# hg_scan_printout. A failure is fatal. (A headless session reads only the scanner's
# cache, so a session's VST plug-ins are scanned first.)
function(hg_ardour_scan scanner plugin)
  get_filename_component(ardour_lib ${scanner} DIRECTORY)
  set(ENV{LD_LIBRARY_PATH} ${ardour_lib})
  execute_process(COMMAND ${scanner} ${ARGN} -f ${plugin}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  unset(ENV{LD_LIBRARY_PATH})
  if(NOT rc EQUAL 0)
    get_filename_component(name ${scanner} NAME)
    message(FATAL_ERROR "${name} failed with ${rc}:\n${out}${err}")
  endif()
  set(hg_scan_printout "${out}${err}" PARENT_SCOPE)
endfunction()

# hg_ardour_check_cache(<extension> <text>...): the cache the scanner wrote into the home
# (a file *.<extension>, v2i or v3i) is shown and holds every text given; else fatal.
function(hg_ardour_check_cache extension)
  file(GLOB_RECURSE caches ${WORK}/home/*.${extension})
  if(NOT caches)
    message(FATAL_ERROR "scanner wrote no plug-in cache")
  endif()
  list(GET caches 0 cache)
  file(READ ${cache} info)
  message(STATUS "${info}")
  foreach(expected IN LISTS ARGN)
    string(FIND "${info}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "scanner did not report ${expected}")
    endif()
  endforeach()
endfunction()

# hg_ardour_session(<Lua script> <session folder> <name> <last line> <timeout> <printout var>
# <ok var>): builds the session <name> in the folder (made anew; HG_SESSION_DIR and
# HG_SESSION_NAME tell the script) with ardour7-lua. <ok var> is true when the script ran
# to a line with <last line>; else its printout is shown. <printout var> gets the printout.
function(hg_ardour_session script dir name last timeout printout_var ok_var)
  file(REMOVE_RECURSE ${dir})
  set(ENV{HG_SESSION_DIR} ${dir})
  set(ENV{HG_SESSION_NAME} ${name})
  execute_process(COMMAND ${path_ardour7-lua} ${script}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT ${timeout})
  set(${printout_var} "${out}" PARENT_SCOPE)
  if(rc EQUAL 0 AND out MATCHES "${last}")
    set(${ok_var} TRUE PARENT_SCOPE)
  else()
    message(STATUS "ardour7-lua: ${rc}\n${out}${err}")
    set(${ok_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# hg_ardour_export(<session folder> <name> <frames> <rate> <output> <ok var>): writes the
# session range, 0 to <frames>, into the saved session, so that ardour7-export exports the
# region's length, then exports it to <output> (float WAV). <ok var> is true when the
# export wrote the file; else its printout is shown.
function(hg_ardour_export dir name frames rate output ok_var)
  # Ardour's session range in its audio time unit, 282240000 per second.
  math(EXPR range_end "${frames} * (282240000 / ${rate})")
  file(READ ${dir}/${name}.ardour xml)
  string(REPLACE "<Locations/>"
    "<Locations><Location id=\"900000\" name=\"session\" start=\"a0\" end=\"a${range_end}\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>"
    xml "${xml}")
  file(WRITE ${dir}/${name}.ardour "${xml}")
  file(REMOVE ${output})
  execute_process(COMMAND ${path_ardour7-export} -b float -o ${output} ${dir} ${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(rc EQUAL 0 AND EXISTS ${output})
    set(${ok_var} TRUE PARENT_SCOPE)
  else()
    message(STATUS "ardour7-export: ${rc}\n${out}${err}")
    set(${ok_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# hg_ardour_attempts(<run> [<argument>...]): calls the function <run>(<attempt> status
# <argument>...) up to three times, until it sets status to "ok": Ardour 7.3 sometimes
# crashes after an export, or under load leaves a short or silent file, which is Ardour's
# fault, not the plug-in's (a plug-in that put out silence fails every run). A macro, so
# that what the function sets in its PARENT_SCOPE reaches the script.
macro(hg_ardour_attempts run)
  set(status "")
  foreach(attempt 1 2 3)
    cmake_language(CALL ${run} ${attempt} status ${ARGN})
    if(status STREQUAL "ok")
      break()
    endif()
    message(STATUS "attempt ${attempt}: Ardour failed (${status}); running the session again")
  endforeach()
  if(NOT status STREQUAL "ok")
    message(FATAL_ERROR "Ardour failed three times")
  endif()
endmacro()

# hg_join_stereo(<left> <right> <output>): two mono files joined into one stereo float WAV
# with ffmpeg (path_ffmpeg), as lv2apply takes its input.
function(hg_join_stereo left right output)
  execute_process(COMMAND ${path_ffmpeg} -loglevel error -y -i ${left} -i ${right}
      -filter_complex "[0:a][1:a]join=inputs=2:channel_layout=stereo[a]" -map "[a]"
      -c:a pcm_f32le ${output}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not join ${left} and ${right}")
  endif()
endfunction()
