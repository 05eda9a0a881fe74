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
include(${CMAKE_CURRENT_LIST_DIR}/../support/Ardour.cmake)
hg_ardour_tools(ardour7-lua ardour7-export lv2apply ffmpeg)
if(VST3_DIR)
  hg_ardour_scanner(scanner vst3 SKIP)
endif()

set(ENV{LV2_PATH} "${BUNDLE_DIR}:/usr/lib/lv2")
if(VST3_DIR)
  set(ENV{VST3_PATH} ${VST3_DIR})
  set(ENV{HG_PLUGIN_URI} Harrowgleam)
  set(ENV{HG_PLUGIN_TYPE} VST3)
  # The VST 3 session runs with the High-pass switch on; lv2apply's with it on too.
  set(high_pass 1)
else()
  set(ENV{HG_PLUGIN_URI} ${uri})
  set(ENV{HG_PLUGIN_TYPE} LV2)
  set(high_pass 0)
endif()
set(ENV{HG_HIGH_PASS} ${high_pass})
set(ENV{HG_FRAMES} ${frames})
set(ENV{HG_INPUT_GAIN_DB} ${gain_db})
set(ENV{HG_OUT_CEILING_DB} ${ceiling_db})
set(ENV{HG_SOFTNESS} ${softness})

function(run_session attempt result_var)
  set(dir ${WORK}/session-${attempt})
  hg_ardour_session(${SOURCE_DIR}/ArdourSession.lua ${dir} hgtest HG-SAVED 120 out ok)
  if(NOT ok)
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
  # The input as one stereo file for lv2apply: the two mono sources joined.
  list(GET sources 0 left)
  list(GET sources 1 right)
  hg_join_stereo(${left} ${right} ${WORK}/input.wav)

  hg_ardour_export(${dir} hgtest ${frames} ${rate} ${WORK}/ardour.wav ok)
  # A short file or a silent one (seen under load) is Ardour's fault too.
  execute_process(COMMAND ${COMPARE} ${WORK}/ardour.wav ${WORK}/ardour.wav 0 100 ${frames} -40
    RESULT_VARIABLE whole OUTPUT_QUIET ERROR_QUIET)
  if(NOT ok OR NOT whole EQUAL 0)
    message(STATUS "the export's file check: ${whole}")
    set(${result_var} "export" PARENT_SCOPE)
    return()
  endif()
  set(${result_var} "ok" PARENT_SCOPE)
endfunction()

hg_ardour_home(${SOURCE_DIR}/ardour_test_signal.lua)
if(VST3_DIR)
  hg_ardour_scan(${scanner} ${VST3_DIR}/harrowgleam.vst3)
endif()
hg_ardour_attempts(run_session)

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
