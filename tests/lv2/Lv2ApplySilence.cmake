# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.20)
# Digital silence as long as the delay line lets go of a held reduction, in lv2apply:
# one loud second (a 55 Hz tone at +12 dBFS), a gap of exact zeros, then music (the
# command-line tool's demo, 12 dB down so that on its own it needs no reduction).
# lv2apply's output of the music part is compared with its output of the music alone,
# the two aligned by the loud second, the gap and the latency (lv2apply keeps the latency
# at the start of both). A gap of N = rate / 8 zeros or more gives the music of a fresh
# start bit for bit, whichever sign the zeros have and at any softness; a gap one sample
# shorter keeps the reduction and changes the music.
# Arguments: -DBUNDLE_DIR=<folder holding harrowgleam.lv2> -DCLI=<harrowgleam>
#            -DCOMPARE=<hg_wav_compare> -DWORK=<scratch folder>. Without lv2apply or
# ffmpeg (setup group hosts) it prints the line ctest reads as a skip.
find_program(lv2apply lv2apply)
find_program(ffmpeg ffmpeg)
if(NOT lv2apply OR NOT ffmpeg)
  message("SKIPPED: lv2apply or ffmpeg is not installed (bash scripts/setup.sh hosts)")
  return()
endif()
set(uri https://harrowgleam.org/lv2/stereo)
set(rate 48000)
math(EXPR n "${rate} / 8")
math(EXPR latency "${n} - 1")
set(loud_frames ${rate})
set(music_frames 96000)
math(EXPR heard_frames "${music_frames} - ${latency}")
set(ceiling_db -1)
set(ENV{LV2_PATH} ${BUNDLE_DIR})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGV} failed with ${rc}:\n${out}${err}")
  endif()
endfunction()

run(${CLI} demo ${WORK})
# The music: two seconds of the demo, times 0.25 (exact in float), from its second frame
# (the first is zero, and would lengthen the gap by one).
math(EXPR music_end "${music_frames} + 1")
run(${ffmpeg} -loglevel error -y -i ${WORK}/demo-input.wav
  -af "atrim=start_sample=1:end_sample=${music_end},volume=0.25:precision=float"
  -c:a pcm_f32le ${WORK}/music.wav)

function(limit input output softness)
  run(${lv2apply} -i ${input} -o ${output} -c input_gain 0 -c out_ceiling ${ceiling_db}
    -c softness ${softness} -c high_pass 0 ${uri})
endfunction()

# name; the gap in samples; the gap's zeros (0 or -0); softness; same (the music comes
# out as after a fresh start) or held (it does not).
math(EXPR one_short "${n} - 1")
math(EXPR half_second "${rate} / 2")
set(cases
  "half-second|${half_second}|0|0|same"
  "delay-line-of-negative-zeros|${n}|-1*0|-5|same"
  "one-short|${one_short}|0|0|held"
  "one-short-soft|${one_short}|-1*0|-5|held")
set(fresh_done "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 gap)
  list(GET fields 2 zero)
  list(GET fields 3 softness)
  list(GET fields 4 expect)
  # The music alone, from a fresh start, once per softness.
  if(NOT softness IN_LIST fresh_done)
    limit(${WORK}/music.wav ${WORK}/music-${softness}-lv2.wav ${softness})
    # From its first heard frame on: before it, the outputs are the zeros that went in,
    # and a gap of -0 comes out as -0.
    run(${ffmpeg} -loglevel error -y -i ${WORK}/music-${softness}-lv2.wav -af atrim=start_sample=${latency}
      -c:a pcm_f32le ${WORK}/music-${softness}-heard.wav)
    list(APPEND fresh_done ${softness})
  endif()
  # The input joined by ffmpeg (the filter graph in a file: its semicolons would split a
  # CMake argument).
  file(WRITE ${WORK}/${name}-join.txt
    "aevalsrc=exprs=4*sin(2*PI*55*t)|4*sin(2*PI*55*t):c=stereo:s=${rate}:d=1,aformat=sample_fmts=flt[loud];"
    "aevalsrc=exprs=${zero}|${zero}:c=stereo:s=${rate}:d=1,atrim=end_sample=${gap},aformat=sample_fmts=flt[gap];"
    "[0:a]aformat=sample_fmts=flt:channel_layouts=stereo[music];"
    "[loud][gap][music]concat=n=3:v=0:a=1[a]\n")
  run(${ffmpeg} -loglevel error -y -i ${WORK}/music.wav -filter_complex_script ${WORK}/${name}-join.txt
    -map "[a]" -c:a pcm_f32le ${WORK}/${name}-input.wav)
  math(EXPR shift "${loud_frames} + ${gap}")
  # The joined input holds the music bit for bit where the outputs are compared.
  execute_process(COMMAND ${COMPARE} ${WORK}/music.wav ${WORK}/${name}-input.wav ${shift} 100 ${music_frames}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: ffmpeg did not join the input as asked: ${out}${err}")
  endif()
  limit(${WORK}/${name}-input.wav ${WORK}/${name}-lv2.wav ${softness})
  # The music's output after the gap against the music's output alone: at or under the
  # ceiling, over all its frames, and not silent.
  math(EXPR heard_shift "${shift} + ${latency}")
  execute_process(COMMAND ${COMPARE} ${WORK}/music-${softness}-heard.wav ${WORK}/${name}-lv2.wav ${heard_shift}
      ${ceiling_db} ${heard_frames} -20
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${name}: ${out}${err}")
  if(expect STREQUAL "same" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: after ${gap} zeros the music differs from the music after a fresh start")
  endif()
  if(expect STREQUAL "held")
    if(NOT rc EQUAL 1 OR NOT out MATCHES ", ([0-9]+) differ;" OR CMAKE_MATCH_1 EQUAL 0)
      message(FATAL_ERROR "${name}: after ${gap} zeros the reduction was not held into the music")
    endif()
  endif()
endforeach()
