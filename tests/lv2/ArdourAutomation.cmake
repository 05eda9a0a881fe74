# SPDX-License-Identifier: MIT
# Where Ardour lands automation on a latent plug-in. A headless session (ardour7-lua,
# ArdourAutomation.lua) plays a quiet 1 kHz tone through Harrowgleam as LV2, VST 2 and VST 3,
# x42 dpl, LSP Limiter and ACE Amplifier, each with its input gain stepped from 0 to
# +12 dB at frame 72012; ardour7-export exports every track, and the frame where each
# track's output leaves the tone is checked:
# - ACE Amplifier (no latency) changes at the step: the session's clock is right;
# - Harrowgleam (LV2, VST 2, VST 3, latency N - 1 = 5999) changes from the half-wave under way
#   at 72012 + 5999: Ardour hands a latent plug-in the value for the time its output is
#   heard, while a setting applies to the half-waves finishing at its input;
# - the same step drawn N - 1 samples early lands on time: from the half-wave under way
#   at 72012, as a CLAP event at that frame does;
# - LSP Limiter changes exactly its latency late and x42 dpl at least its latency late:
#   the delay is Ardour's, for every latent plug-in.
# The tone's half-waves are 24 samples long and start at multiples of 24.
# Arguments: -DBUNDLE_DIR=<folder holding harrowgleam.lv2> -DVST=<the VST 2 library>
#            -DONSET=<hg_wav_onset> -DSOURCE_DIR=<this folder> -DWORK=<scratch folder>,
#            and -DVST3_DIR=<folder holding harrowgleam.vst3> for the VST 3 track.
# Without Ardour or the two limiters (setup group hosts) it prints the line ctest reads
# as a skip. Ardour 7.3 sometimes crashes after an export; such a run is repeated.
set(rate 48000)
set(latency 5999)
set(frames 144000)
set(step 72012)
math(EXPR early "${step} - ${latency}")
include(${CMAKE_CURRENT_LIST_DIR}/../support/Ardour.cmake)
hg_ardour_tools(ardour7-lua ardour7-export)
foreach(bundle dpl.lv2 lsp-plugins.lv2)
  if(NOT EXISTS /usr/lib/lv2/${bundle})
    message("SKIPPED: /usr/lib/lv2/${bundle} is not installed (bash scripts/setup.sh hosts)")
    return()
  endif()
endforeach()
hg_ardour_scanner(scanner vst SKIP)
if(VST3_DIR)
  hg_ardour_scanner(vst3_scanner vst3 SKIP)
endif()

hg_ardour_home(${SOURCE_DIR}/ardour_test_tone.lua)
set(home ${WORK}/home)
file(MAKE_DIRECTORY ${WORK}/vst)
# Ardour reads VST 2 plug-ins from its folder list and its scanner's cache: the library
# under a plug-in's name, scanned where it lies. The scanner stamps the cache in whole
# seconds and Ardour takes a cache older than its plug-in for stale, so the copy gets an
# old time. Automation kept in samples, so that the steps fall on the frames given. No
# automatic connections: Ardour makes them from a thread of its own, and one made after the
# session's own routing would mix a track into another's channels.
file(COPY_FILE ${VST} ${WORK}/vst/harrowgleam.so)
execute_process(COMMAND touch -d 2000-01-01 ${WORK}/vst/harrowgleam.so)
file(WRITE ${home}/.config/ardour7/config "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<Ardour>
  <Config>
    <Option name=\"plugin-path-lxvst\" value=\"${WORK}/vst\"/>
    <Option name=\"default-automation-time-domain\" value=\"AudioTime\"/>
    <Option name=\"output-auto-connect\" value=\"\"/>
    <Option name=\"input-auto-connect\" value=\"\"/>
  </Config>
</Ardour>
")
hg_ardour_scan(${scanner} ${WORK}/vst/harrowgleam.so)
set(vst_tracks hg-lv2 hg-vst2)
if(VST3_DIR)
  hg_ardour_scan(${vst3_scanner} ${VST3_DIR}/harrowgleam.vst3)
  set(ENV{VST3_PATH} ${VST3_DIR})
  set(ENV{HG_VST3} 1)
  list(APPEND vst_tracks hg-vst3)
endif()
set(ENV{LV2_PATH} "${BUNDLE_DIR}:/usr/lib/lv2")
set(ENV{HG_FRAMES} ${frames})
set(ENV{HG_STEP_FRAME} ${step})
set(ENV{HG_EARLY_FRAME} ${early})

# Builds and exports the session; sets <result_var> to "ok", and the session's printout
# to <printout_var>.
function(run_session attempt result_var printout_var)
  set(dir ${WORK}/session-${attempt})
  hg_ardour_session(${SOURCE_DIR}/ArdourAutomation.lua ${dir} hgauto HG-SAVED 120 out ok)
  if(NOT ok)
    set(${result_var} "session" PARENT_SCOPE)
    return()
  endif()
  set(${printout_var} "${out}" PARENT_SCOPE)
  hg_ardour_export(${dir} hgauto ${frames} ${rate} ${WORK}/export.wav ok)
  if(NOT ok)
    set(${result_var} "export" PARENT_SCOPE)
    return()
  endif()
  set(${result_var} "ok" PARENT_SCOPE)
endfunction()

hg_ardour_attempts(run_session printout)
if(NOT printout MATCHES "HG-SOURCE ([^\n]+)")
  message(FATAL_ERROR "no source file named:\n${printout}")
endif()
set(tone ${CMAKE_MATCH_1})

# The frame where a track's output leaves the tone, and its plug-in's latency.
function(onset track frame_var latency_var)
  if(NOT printout MATCHES "HG-TRACK ${track} ([0-9]+) ([0-9]+)")
    message(FATAL_ERROR "track ${track} is missing:\n${printout}")
  endif()
  set(${latency_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
  # From a second before the step: the tracks follow the tone until the step lands.
  math(EXPR from "${early} - ${rate}")
  execute_process(COMMAND ${ONSET} ${WORK}/export.wav ${CMAKE_MATCH_1} ${tone} ${from}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${track}: the output never leaves the tone (${rc}: ${out}${err})")
  endif()
  math(EXPR late "${out} - ${step}")
  message(STATUS "${track} (latency ${CMAKE_MATCH_2}): changes at ${out}, step ${late} frames")
  set(${frame_var} ${out} PARENT_SCOPE)
endfunction()

set(failures "")
# The start of the half-wave holding a frame.
math(EXPR late_half_wave "(${step} + ${latency}) / 24 * 24")
math(EXPR step_half_wave "${step} / 24 * 24")
onset(ace-amp at reported)
math(EXPR ace_late "${at} - ${step}")
if(ace_late LESS 0 OR ace_late GREATER 2)
  string(APPEND failures "ACE Amplifier (no latency) changes at ${at}, not at the step ${step}\n")
endif()
foreach(track IN LISTS vst_tracks)
  onset(${track} at reported)
  if(NOT reported EQUAL latency)
    string(APPEND failures "${track} reports a latency of ${reported}, not ${latency}\n")
  endif()
  if(NOT at EQUAL late_half_wave)
    string(APPEND failures "${track} changes at ${at}, not from the half-wave under way at ${step} + ${latency} (${late_half_wave})\n")
  endif()
endforeach()
onset(hg-lv2-early at reported)
if(NOT at EQUAL step_half_wave)
  string(APPEND failures "drawn ${latency} samples early, Harrowgleam changes at ${at}, not from the half-wave under way at ${step} (${step_half_wave})\n")
endif()
onset(lsp at reported)
math(EXPR lands "${step} + ${reported}")
if(reported EQUAL 0 OR NOT at EQUAL lands)
  string(APPEND failures "LSP Limiter (latency ${reported}) changes at ${at}, not at ${lands}\n")
endif()
onset(dpl at reported)
math(EXPR lands "${step} + ${reported}")
if(reported EQUAL 0 OR at LESS lands)
  string(APPEND failures "x42 dpl (latency ${reported}) changes at ${at}, before ${lands}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
