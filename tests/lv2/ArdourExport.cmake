# SPDX-License-Identifier: MIT
# Ardour with the LV2 plug-in (or, with -DVST3_DIR, the VST 3 plug-in), headless: builds
# a session with ardour7-lua (a loud stereo input on a track through the plug-in), checks
# the latency and the creator Ardour reports, exports the session range with
# ardour7-export (float WAV), and compares the export with lv2apply's output of the same
# input at the same settings, moved earlier by the latency: bit for bit, and at or under
# the ceiling. Ardour 7.3 sometimes crashes after an export and leaves a damaged file;
# such a run is detected and the session rerun.
# Arguments: -DBUNDLE_DIR=<folder holding harrowgleam.lv2> -DCOMPARE=<hg_wav_compare>
#            -DSOURCE_DIR=<this folder> -DWORK=<scratch folder>, and -DVST3_DIR=<folder
#            holding harrowgleam.vst3> to run the session with the VST 3 plug-in, which
#            Ardour finds through VST3_PATH, and its High-pass switch on; lv2apply still
#            renders the LV2 plug-in's audio, with the switch set alike. Without Ardour, lv2apply or ffmpeg (setup group hosts) it prints the
#            line ctest reads as a skip.
set(uri https://harrowgleam.org/lv2/stereo)
set(rate 48000)
set(latency 5999)
set(frames 144000)
set(gain_db 2)
set(ceiling_db -1)
set(softness 3)
foreach(tool ardour7-lua ardour7-export lv2apply ffmpeg)
  find_program(path_${tool} ${tool})
  if(NOT path_${tool})
    message("SKIPPED: ${tool} is not installed (bash scripts/setup.sh hosts)")
    return()
  endif()
endforeach()

set(ENV{LV2_PATH} "${BUNDLE_DIR}:/usr/lib/lv2")
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_CONFIG_HOME} ${WORK}/home/.config)
set(ENV{XDG_CACHE_HOME} ${WORK}/home/.cache)
if(VST3_DIR)
  file(GLOB scanners /usr/lib/ardour*/ardour-vst3-scanner)
  if(NOT scanners)
    message("SKIPPED: Ardour's VST 3 scanner is not installed (bash scripts/setup.sh hosts)")
    return()
  endif()
  list(SORT scanners)
  list(GET scanners -1 scanner)
  set(ENV{VST3_PATH} ${VST3_DIR})
  set(ENV{HG_PLUGIN_URI} Harrowgleam)
  set(ENV{HG_PLUGIN_TYPE} VST3)
  # The VST 3 session runs with the High-pass switch on; lv2apply's with it on too.
  set(high_pass 1)
else()
  set(ENV{HG_PLUGIN_URI} ${uri})
  set(ENV{HG_PLUGIN_TYPE} LV2)
endif()
if(NOT DEFINED high_pass)
  set(high_pass 0)
endif()
set(ENV{HG_HIGH_PASS} ${high_pass})
set(ENV{HG_FRAMES} ${frames})
set(ENV{HG_INPUT_GAIN_DB} ${gain_db})
set(ENV{HG_OUT_CEILING_DB} ${ceiling_db})
set(ENV{HG_SOFTNESS} ${softness})
# Ardour's session range in its audio time unit, 282240000 per second.
math(EXPR range_end "${frames} * (282240000 / ${rate})")

function(run_session attempt result_var)
  set(dir ${WORK}/session-${attempt})
  file(REMOVE_RECURSE ${dir})
  set(ENV{HG_SESSION_DIR} ${dir})
  set(ENV{HG_SESSION_NAME} hgtest)
  execute_process(COMMAND ${path_ardour7-lua} ${SOURCE_DIR}/ArdourSession.lua
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "HG-SAVED")
    message(STATUS "ardour7-lua: ${rc}\n${out}${err}")
    set(${result_var} "session" PARENT_SCOPE)
    return()
  endif()
  if(NOT out MATCHES "HG-LATENCY ([0-9]+)" OR NOT CMAKE_MATCH_1 EQUAL ${latency})
    message(FATAL_ERROR "Ardour reports a latency other than ${latency}:\n${out}")
  endif()
  message(STATUS "Ardour reports the plug-in's latency as ${CMAKE_MATCH_1} samples")
  if(NOT out MATCHES "HG-CREATOR ([^\n]*)" OR NOT CMAKE_MATCH_1 STREQUAL "Harrowgleam")
    message(FATAL_ERROR "Ardour shows the plug-in's creator as '${CMAKE_MATCH_1}', not Harrowgleam:\n${out}")
  endif()
  message(STATUS "Ardour shows the plug-in's creator as ${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "HG-SOURCE [^\n]+" sources "${out}")
  list(TRANSFORM sources REPLACE "^HG-SOURCE " "")
  list(LENGTH sources count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "expected two source files:\n${out}")
  endif()
  # The session range, so that ardour7-export exports the region's length.
  file(READ ${dir}/hgtest.ardour xml)
  string(REPLACE "<Locations/>"
    "<Locations><Location id=\"900000\" name=\"session\" start=\"a0\" end=\"a${range_end}\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>"
    xml "${xml}")
  file(WRITE ${dir}/hgtest.ardour "${xml}")

  # The input as one stereo file for lv2apply: the two mono sources joined.
  list(GET sources 0 left)
  list(GET sources 1 right)
  execute_process(COMMAND ${path_ffmpeg} -loglevel error -y -i ${left} -i ${right}
      -filter_complex "[0:a][1:a]join=inputs=2:channel_layout=stereo[a]" -map "[a]"
      -c:a pcm_f32le ${WORK}/input.wav
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not join the sources")
  endif()

  file(REMOVE ${WORK}/ardour.wav)
  execute_process(COMMAND ${path_ardour7-export} -b float -o ${WORK}/ardour.wav ${dir} hgtest
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  # A crash, a short file or a silent one (seen under load) is Ardour's fault, not the
  # plug-in's: the run is repeated. A plug-in that put out silence would fail every run.
  execute_process(COMMAND ${COMPARE} ${WORK}/ardour.wav ${WORK}/ardour.wav 0 100 ${frames} -40
    RESULT_VARIABLE whole OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT whole EQUAL 0)
    message(STATUS "ardour7-export: ${rc}, file check ${whole}\n${out}${err}")
    set(${result_var} "export" PARENT_SCOPE)
    return()
  endif()
  set(${result_var} "ok" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home/.config/ardour7/scripts)
file(COPY ${SOURCE_DIR}/ardour_test_signal.lua DESTINATION ${WORK}/home/.config/ardour7/scripts)
if(VST3_DIR)
  # A headless session reads only the scanner's cache: the scanner runs first, with
  # the session's HOME.
  get_filename_component(ardour_lib ${scanner} DIRECTORY)
  set(ENV{LD_LIBRARY_PATH} ${ardour_lib})
  execute_process(COMMAND ${scanner} -f ${VST3_DIR}/harrowgleam.vst3
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  unset(ENV{LD_LIBRARY_PATH})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ardour-vst3-scanner failed with ${rc}:\n${out}${err}")
  endif()
endif()
set(status "")
foreach(attempt 1 2 3)
  run_session(${attempt} status)
  if(status STREQUAL "ok")
    break()
  endif()
  message(STATUS "attempt ${attempt}: Ardour failed (${status}); running the session again")
endforeach()
if(NOT status STREQUAL "ok")
  message(FATAL_ERROR "Ardour failed three times")
endif()

execute_process(COMMAND ${path_lv2apply} -i ${WORK}/input.wav -o ${WORK}/lv2apply.wav
    -c input_gain ${gain_db} -c out_ceiling ${ceiling_db} -c softness ${softness}
    -c high_pass ${high_pass} ${uri}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lv2apply failed with ${rc}")
endif()
math(EXPR compared "${frames} - ${latency}")
execute_process(COMMAND ${COMPARE} ${WORK}/ardour.wav ${WORK}/lv2apply.wav ${latency} ${ceiling_db} ${compared}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "Ardour's export against lv2apply: ${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Ardour's export differs from lv2apply's output")
endif()
