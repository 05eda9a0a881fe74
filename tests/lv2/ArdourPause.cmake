# SPDX-License-Identifier: MIT
# A pause in Ardour, headless: the session (ardour7-lua, ArdourPause.lua) plays half a
# second of nothing, one loud second, half a second of exact zeros, a quiet second and
# half a loud second again through the LV2 plug-in, and renders that track twice in a
# row. The second render starts with the plug-in as the first left it, reduced by the
# loud end; the half second before the region is a full delay line of zeros, which lets
# go of that reduction, so both renders are equal bit for bit (Ardour resets nothing
# between them: with the reduction held through silence they differ). The first render
# also equals lv2apply's output of the same input, moved by the lead and the latency, and
# stays at or under the ceiling. Ardour 7.3 sometimes crashes or leaves a short or silent
# file under load; such a run is detected and the session rerun.
# Arguments: -DBUNDLE_DIR=<folder holding harrowgleam.lv2> -DCOMPARE=<hg_wav_compare>
#            -DSOURCE_DIR=<this folder> -DWORK=<scratch folder>. Without Ardour, lv2apply
# or ffmpeg (setup group hosts) it prints the line ctest reads as a skip.
set(uri https://harrowgleam.org/lv2/stereo)
set(rate 48000)
set(latency 5999)
set(frames 144000)
set(lead 24000)
set(gain_db 0)
set(ceiling_db -1)
set(softness 0)
include(${CMAKE_CURRENT_LIST_DIR}/../support/Ardour.cmake)
hg_ardour_tools(ardour7-lua lv2apply ffmpeg)

set(ENV{LV2_PATH} "${BUNDLE_DIR}")
set(ENV{HG_PLUGIN_URI} ${uri})
set(ENV{HG_FRAMES} ${frames})
set(ENV{HG_LEAD} ${lead})
set(ENV{HG_INPUT_GAIN_DB} ${gain_db})
set(ENV{HG_OUT_CEILING_DB} ${ceiling_db})
set(ENV{HG_SOFTNESS} ${softness})
math(EXPR rendered "${lead} + ${frames}")

function(run_session attempt result_var)
  hg_ardour_session(${SOURCE_DIR}/ArdourPause.lua ${WORK}/session-${attempt} hgpause HG-DONE 180
    out ok)
  string(REGEX MATCHALL "HG-SOURCE [^\n]+" sources "${out}")
  list(TRANSFORM sources REPLACE "^HG-SOURCE " "")
  string(REGEX MATCHALL "HG-RENDER first [^\n]+" first "${out}")
  list(TRANSFORM first REPLACE "^HG-RENDER first " "")
  string(REGEX MATCHALL "HG-RENDER second [^\n]+" second "${out}")
  list(TRANSFORM second REPLACE "^HG-RENDER second " "")
  list(LENGTH sources n_sources)
  list(LENGTH first n_first)
  list(LENGTH second n_second)
  if(NOT ok OR NOT n_sources EQUAL 2 OR NOT n_first EQUAL 2 OR NOT n_second EQUAL 2)
    if(ok)
      message(STATUS "ardour7-lua named other files than two sources and two renders:\n${out}")
    endif()
    set(${result_var} "session" PARENT_SCOPE)
    return()
  endif()
  # A short or silent render (seen under load) is Ardour's fault: the run is repeated.
  foreach(file IN LISTS first second)
    execute_process(COMMAND ${COMPARE} ${file} ${file} 0 100 ${rendered} -20
      RESULT_VARIABLE whole OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT whole EQUAL 0)
      message(STATUS "render ${file}: ${out}${err}")
      set(${result_var} "render" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(sources ${sources} PARENT_SCOPE)
  set(first ${first} PARENT_SCOPE)
  set(second ${second} PARENT_SCOPE)
  set(${result_var} "ok" PARENT_SCOPE)
endfunction()

hg_ardour_home(${SOURCE_DIR}/ardour_test_pause.lua)
hg_ardour_attempts(run_session)

foreach(channel 0 1)
  list(GET first ${channel} a)
  list(GET second ${channel} b)
  execute_process(COMMAND ${COMPARE} ${a} ${b} 0 100 ${rendered}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "channel ${channel}, the second render against the first: ${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the second render differs from the first: the reduction was held through the pause")
  endif()
endforeach()

list(GET sources 0 left)
list(GET sources 1 right)
hg_join_stereo(${left} ${right} ${WORK}/input.wav)
list(GET first 0 left)
list(GET first 1 right)
hg_join_stereo(${left} ${right} ${WORK}/ardour.wav)
execute_process(COMMAND ${path_lv2apply} -i ${WORK}/input.wav -o ${WORK}/lv2apply.wav
    -c input_gain ${gain_db} -c out_ceiling ${ceiling_db} -c softness ${softness}
    -c high_pass 0 ${uri}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lv2apply failed with ${rc}")
endif()
math(EXPR shift "${lead} - ${latency}")
execute_process(COMMAND ${COMPARE} ${WORK}/lv2apply.wav ${WORK}/ardour.wav ${shift} ${ceiling_db} ${frames} -20
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "Ardour's render against lv2apply: ${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Ardour's render differs from lv2apply's output")
endif()
