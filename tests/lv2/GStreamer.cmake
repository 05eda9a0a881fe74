# SPDX-License-Identifier: MIT
# GStreamer's LV2 wrapper: gst-inspect-1.0 lists both plug-ins as elements (the stereo one
# only when its audio ports form a stereo group) with the properties of the description,
# and gst-launch-1.0 limits the command-line tool's demo input through the stereo element
# to the tool's output bit for bit once aligned (the element keeps the latency at the
# start, as lv2apply does): at settings within the ranges, and with the high-pass switch
# on against the tool's --dc-block.
# Arguments: -DBUNDLE_DIR=<folder holding harrowgleam.lv2> -DCLI=<harrowgleam>
#            -DCOMPARE=<hg_wav_compare> -DWORK=<scratch folder>. Without GStreamer's tools
# (setup group hosts) it prints the line ctest reads as a skip.
find_program(inspect gst-inspect-1.0)
find_program(launch gst-launch-1.0)
if(NOT inspect OR NOT launch)
  message("SKIPPED: gst-inspect-1.0 or gst-launch-1.0 is not installed (bash scripts/setup.sh hosts)")
  return()
endif()
set(latency 5999)
set(stereo harrowgleam-org-lv2-stereo)
set(mono harrowgleam-org-lv2-mono)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The plug-ins of the build tree alone, and a registry of this test's own, so that no
# earlier scan is reused.
set(ENV{LV2_PATH} ${BUNDLE_DIR})
set(ENV{GST_REGISTRY} ${WORK}/registry.bin)

execute_process(COMMAND ${inspect} lv2 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gst-inspect-1.0 has no lv2 plug-in (${rc}):\n${err}")
endif()
foreach(element ${stereo} ${mono})
  if(NOT out MATCHES "${element}:")
    message(FATAL_ERROR "GStreamer does not list ${element}")
  endif()
endforeach()
execute_process(COMMAND ${inspect} ${stereo} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gst-inspect-1.0 ${stereo} failed (${rc}):\n${err}")
endif()
# Two channels in and out; the switch a boolean, off; the latency's range beyond 0 .. 1.
foreach(expected "channels: 2" "high-pass[ ]+: High-pass 5 Hz" "Boolean. Default: false"
                 "latency[ ]+: Latency[^\n]*\n[^\n]*\n[^\n]*Range: 0 - [1-9][0-9][0-9][0-9][0-9][0-9]")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "gst-inspect-1.0 ${stereo} does not show '${expected}':\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${CLI} demo ${WORK} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "harrowgleam demo failed")
endif()
# Each case: the element's properties and the tool's options. The values are exact as
# floats.
set(cases settings highpass)
set(settings_properties input-gain=3.75 out-ceiling=-2.25 softness=-2)
set(settings_options --gain 3.75 --ceiling -2.25 --softness -2)
set(settings_ceiling -2.25)
set(highpass_properties input-gain=6.5 out-ceiling=-1 high-pass=true)
set(highpass_options --gain 6.5 --ceiling -1 --dc-block)
set(highpass_ceiling -1)
foreach(name IN LISTS cases)
  set(properties ${${name}_properties})
  set(options ${${name}_options})
  execute_process(COMMAND ${launch} -q filesrc location=${WORK}/demo-input.wav ! wavparse !
      ${stereo} ${properties} ! wavenc ! filesink location=${WORK}/${name}-gst.wav
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gst-launch-1.0 failed with ${rc}:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CLI} limit ${WORK}/demo-input.wav ${WORK}/${name}-cli.wav -q ${options}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "harrowgleam limit failed with ${rc}")
  endif()
  execute_process(COMMAND ${COMPARE} ${WORK}/${name}-cli.wav ${WORK}/${name}-gst.wav ${latency}
      ${${name}_ceiling} 300000 -40
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${name}: ${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: GStreamer's output differs from the command-line tool's")
  endif()
endforeach()
