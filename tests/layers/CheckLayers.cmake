# Checks the includes of every source below SOURCE_DIR and APPS_DIR against
# the layers: each folder includes only its own headers and those of the
# layers below it. The application lives outside SOURCE_DIR, in APPS_DIR.
#   cmake -DSOURCE_DIR=<src> -DAPPS_DIR=<apps> [-DEXPECT_FILE=<file>] -P CheckLayers.cmake
# Without EXPECT_FILE any wrong include fails; with it the wrong includes
# found must be exactly the lines of that file.

cmake_minimum_required(VERSION 3.25)

# Folder, then the folders whose headers it may include ("<hdf5>" for the
# HDF5 library's own headers).
set(layers
  "core|core"
  "d3plot|d3plot core"
  "io/h5|io/h5 core <hdf5>"
  "io/xdmf|io/xdmf io/h5 core <hdf5>"
  "convert|convert d3plot io/h5 io/xdmf core <hdf5>"
  "ascii|ascii d3plot core"
  "web|web"
  "apps|apps convert ascii web core")
set(project_folders core d3plot io convert ascii web apps)

foreach(dir IN ITEMS "${SOURCE_DIR}" "${APPS_DIR}")
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "CheckLayers: no folder '${dir}' (give SOURCE_DIR and APPS_DIR)")
  endif()
endforeach()

set(violations "")
set(checked 0)       # sources below SOURCE_DIR
set(checked_apps 0)  # sources below APPS_DIR
foreach(entry IN LISTS layers)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  # Sources are named by their folder: "<folder>/<path below it>".
  set(dir "${SOURCE_DIR}/${folder}")
  if(folder STREQUAL "apps")
    set(dir "${APPS_DIR}")
  endif()
  file(GLOB_RECURSE sources RELATIVE "${dir}" "${dir}/*.h" "${dir}/*.cpp")
  foreach(relative IN LISTS sources)
    set(source "${folder}/${relative}")
    if(folder STREQUAL "apps")
      math(EXPR checked_apps "${checked_apps} + 1")
    else()
      math(EXPR checked "${checked} + 1")
    endif()
    file(STRINGS "${dir}/${relative}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*" "\\1" target "${line}")
      set(needs "")
      if(target MATCHES "^\"([^/\"]+)/")
        # A project header: "<folder>/...", or "io/<writer>/...".
        set(top "${CMAKE_MATCH_1}")
        if(NOT top IN_LIST project_folders)
          continue()
        endif()
        set(needs "${top}")
        if(top STREQUAL "io" AND target MATCHES "^\"io/([^/\"]+)/")
          set(needs "io/${CMAKE_MATCH_1}")
        endif()
      elseif(target MATCHES "^<(hdf5|H5[^>]*)\\.h>")
        set(needs "<hdf5>")
      endif()
      if(needs AND NOT needs IN_LIST allowed)
        list(APPEND violations "${source} includes ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(DEFINED EXPECT_FILE)
  file(STRINGS "${EXPECT_FILE}" expected)
  if(NOT violations STREQUAL expected)
    message(FATAL_ERROR "CheckLayers: expected the wrong includes\n  ${expected}\nfound\n  ${violations}")
  endif()
  message(STATUS "CheckLayers: found the expected wrong includes: ${violations}")
  return()
endif()
if(checked EQUAL 0 OR checked_apps EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources below '${SOURCE_DIR}' or below '${APPS_DIR}'")
endif()
math(EXPR checked "${checked} + ${checked_apps}")
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "CheckLayers: includes across the layers:\n  ${text}")
endif()
message(STATUS "CheckLayers: ${checked} sources keep to their layers")
