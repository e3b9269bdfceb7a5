# Fails when a source file includes a header from a layer above its own.
#
#   cmake -DSOURCE_DIR=<src folder> -P check_layers.cmake
#
# Layers, bottom to top:
#   core    util/, viewer/, dsp/, phantom/, launch/ and the computation files of every
#           measurement folder (no Qt; kelo_core)
#   widgets widgets/ (kelo_widgets)
#   window  *_window.* and *_widget.* files of a measurement folder
#           (kelo_windows); a window includes no other folder's window
#   app     app/ (kelo_gui)
#   cli     cli/, over core only
# Any folder not named here is a measurement folder, so a new one (edge_mtf,
# dqe) is checked without editing this file.

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(core_folders util viewer dsp phantom launch)

# Sets <out_layer> and <out_folder> for a path relative to SOURCE_DIR.
function(kelo_layer_of rel out_layer out_folder)
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  get_filename_component(name "${rel}" NAME)
  if(folder IN_LIST core_folders)
    set(layer core)
  elseif(folder STREQUAL "widgets" OR folder STREQUAL "app" OR folder STREQUAL "cli")
    set(layer ${folder})
  elseif(name MATCHES "_(window|widget)\\.(h|cpp)$")
    set(layer window)
  else()
    set(layer core)
  endif()
  set(${out_layer} ${layer} PARENT_SCOPE)
  set(${out_folder} ${folder} PARENT_SCOPE)
endfunction()

set(allowed_core core)
set(allowed_widgets core widgets)
set(allowed_window core widgets window)
set(allowed_app core widgets window app)
set(allowed_cli core cli)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(rel IN LISTS sources)
  kelo_layer_of("${rel}" layer folder)
  get_filename_component(dir "${rel}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" target "${line}")
    if(EXISTS "${SOURCE_DIR}/${target}")
      set(target_rel "${target}")
    elseif(EXISTS "${SOURCE_DIR}/${dir}/${target}")
      set(target_rel "${dir}/${target}")
    else()
      continue()  # a header outside the source tree (generated, system)
    endif()
    kelo_layer_of("${target_rel}" target_layer target_folder)
    if(NOT target_layer IN_LIST allowed_${layer})
      list(APPEND faults "${rel} (${layer}) includes ${target_rel} (${target_layer})")
    elseif(layer STREQUAL "window" AND target_layer STREQUAL "window" AND NOT folder STREQUAL target_folder)
      list(APPEND faults "${rel} includes another measurement's window ${target_rel}")
    endif()
  endforeach()
endforeach()

if(NOT sources)
  message(FATAL_ERROR "check_layers: no sources under ${SOURCE_DIR}")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes from a higher layer:\n  ${text}")
endif()
