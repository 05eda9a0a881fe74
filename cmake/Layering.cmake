# SPDX-License-Identifier: MIT
# The layering, checked when the build is configured: each library links only the layers
# below it, and no source includes a header of a layer above it or of a plug-in format it
# may not see. Layers, lowest first:
#   engine  -> scales, filters -> effect -> each format's wrapper (clap/, lv2/, vst/, vst3/)
#   and capi/
# The engine and the scales know nothing of the effect layer; the effect layer knows no
# plug-in format; a wrapper depends on the effect layer and its own records only.

# Libraries and the targets each may link (nothing else).
set(hg_layer_links_hg_engine "")
set(hg_layer_links_hg_scales hg_engine)
set(hg_layer_links_hg_effect hg_scales hg_engine hg_filters)
set(hg_layer_links_hg_filters "")
set(hg_layer_links_hg_capi hg_engine)
set(hg_layer_links_hg_vst_objects hg_effect)
set(hg_layer_links_hg_clap_objects hg_effect)
set(hg_layer_links_harrowgleam_clap hg_effect)
set(hg_layer_links_harrowgleam_lv2 hg_effect)
set(hg_layer_links_hg_lv2_turtle hg_effect)
set(hg_layer_links_hg_vst3_objects hg_effect)
set(hg_layer_links_harrowgleam_vst3 hg_effect)

foreach(target hg_engine hg_scales hg_filters hg_effect hg_capi hg_vst_objects hg_clap_objects
               harrowgleam_clap harrowgleam_lv2 hg_lv2_turtle hg_vst3_objects harrowgleam_vst3)
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  foreach(link IN LISTS links)
    # Generator expressions and plain link flags are not layers.
    if(link MATCHES "^\\$<|^-")
      continue()
    endif()
    if(NOT link IN_LIST hg_layer_links_${target})
      message(FATAL_ERROR "layering: ${target} links ${link}; it may link only: ${hg_layer_links_${target}}")
    endif()
  endforeach()
endforeach()

# Headers a folder's sources may not include: those of the listed folders and, with
# formats ON, any plug-in format's (LV2's from lv2-dev included).
function(hg_check_includes folder formats)
  set(forbidden ${ARGN})
  file(GLOB sources ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(headers "")
  foreach(other IN LISTS forbidden)
    file(GLOB other_headers RELATIVE ${PROJECT_SOURCE_DIR}/${other} ${PROJECT_SOURCE_DIR}/${other}/*.h)
    list(APPEND headers ${other_headers})
  endforeach()
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^#include")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include [<\"]([^>\"]+)[>\"].*" "\\1" name "${line}")
      get_filename_component(base ${name} NAME)
      if(base IN_LIST headers OR (formats AND name MATCHES "^lv2/|^clap/|/base/"))
        message(FATAL_ERROR "layering: ${source} includes ${name}, a header of a layer it may not see")
      endif()
    endforeach()
  endforeach()
endfunction()

set(hg_formats vst vst/base vst3 vst3/base clap clap/base lv2)
hg_check_includes(engine ON scales effect capi ${hg_formats})
hg_check_includes(scales ON effect capi ${hg_formats})
hg_check_includes(filters ON engine scales effect capi ${hg_formats})
hg_check_includes(effect ON capi ${hg_formats})
hg_check_includes(clap OFF vst vst/base vst3 vst3/base lv2)
hg_check_includes(lv2 OFF vst vst/base vst3 vst3/base clap clap/base)
hg_check_includes(vst OFF vst3 vst3/base clap clap/base lv2)
hg_check_includes(vst3 OFF vst vst/base clap clap/base lv2)
