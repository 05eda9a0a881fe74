# SPDX-License-Identifier: MIT
# lv2apply (lilv's command-line host) limits the command-line tool's demo input through
# the stereo plug-in, and its left channel through the mono one, and the result equals the
# command-line tool's output at the same settings once aligned (lv2apply keeps the latency
# at the start, the tool removes it): in range, and with an input gain beyond the range,
# which both clamp to +24 dB.
# Arguments: -DBUNDLE_DIR=<folder holding harrowgleam.lv2> -DCLI=<harrowgleam>
#            -DCOMPARE=<hg_wav_compare> -DWORK=<scratch folder>. Without lv2apply or
# ffmpeg (setup group hosts) it prints the line ctest reads as a skip.
find_program(lv2apply lv2apply)
find_program(ffmpeg ffmpeg)
if(NOT lv2apply OR NOT ffmpeg)
  message("SKIPPED: lv2apply or ffmpeg is not installed (bash scripts/setup.sh hosts)")
  return()
endif()
set(latency 5999)
set(ENV{LV2_PATH} ${BUNDLE_DIR})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CLI} demo ${WORK} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "harrowgleam demo failed")
endif()
execute_process(COMMAND ${ffmpeg} -loglevel error -y -i ${WORK}/demo-input.wav
    -af "pan=mono|c0=c0" -c:a pcm_f32le ${WORK}/mono-input.wav
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not take the left channel")
endif()

# name; plug-in; input; lv2apply's gain, ceiling, softness; the tool's gain, ceiling,
# softness; the high-pass switch (the tool's --dc-block). Control ports are floats and the
# tool reads doubles, so the values are exact in both.
set(cases
  "within|stereo|demo|3.75|-2.25|-2|3.75|-2.25|-2|0"
  "clamped|stereo|demo|99|-1.5|5|24|-1.5|5|0"
  "mono|mono|mono|6.5|-0.5|1|6.5|-0.5|1|0"
  "mono-high-pass|mono|mono|4|-3|0|4|-3|0|1")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 plugin)
  list(GET fields 2 input)
  list(GET fields 3 lv2_gain)
  list(GET fields 4 lv2_ceiling)
  list(GET fields 5 lv2_softness)
  list(GET fields 6 cli_gain)
  list(GET fields 7 cli_ceiling)
  list(GET fields 8 cli_softness)
  list(GET fields 9 high_pass)
  set(dc_block "")
  if(high_pass)
    set(dc_block --dc-block)
  endif()
  execute_process(COMMAND ${lv2apply} -i ${WORK}/${input}-input.wav -o ${WORK}/${name}-lv2.wav
      -c input_gain ${lv2_gain} -c out_ceiling ${lv2_ceiling} -c softness ${lv2_softness}
      -c high_pass ${high_pass} https://harrowgleam.org/lv2/${plugin}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2apply failed with ${rc}")
  endif()
  execute_process(COMMAND ${CLI} limit ${WORK}/${input}-input.wav ${WORK}/${name}-cli.wav -q
      --gain ${cli_gain} --ceiling ${cli_ceiling} --softness ${cli_softness} ${dc_block}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "harrowgleam limit failed with ${rc}")
  endif()
  execute_process(COMMAND ${COMPARE} ${WORK}/${name}-cli.wav ${WORK}/${name}-lv2.wav ${latency}
      ${cli_ceiling} 300000
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${name}: ${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: lv2apply's output differs from the command-line tool's")
  endif()
endforeach()
