cmake_minimum_required(VERSION 3.25)
# Checks that each folder of the program includes only from its own floor or
# below, so that the layers stay layered as features are added:
#   platform < settings < link < gui < features < app, cli
# The feature folders share a floor and do not include one another. The
# headless tool (cli/) stands on the top floor beside app/ but has no
# widgets: it includes neither gui/ nor app/. The virtual unit (sim/) stands
# beside the program and includes only itself.
# Run as: cmake -DSOURCE_DIR=<checkout> -P include_floors.cmake
set(floor_platform 0)
set(floor_settings 1)
set(floor_link 2)
set(floor_gui 3)
foreach(feature terminal frames tables flash display)
  set(floor_${feature} 4)
endforeach()
set(floor_app 5)
set(floor_cli 5)

# The feature folders stand side by side on one floor and never include one
# another: features meet only in app/ (and cli/).
set(features terminal frames tables flash display)

set(faults "")
foreach(folder platform settings link gui terminal frames tables flash display app cli sim)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX REPLACE "/.*" "" target "${header}")
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
      if(folder STREQUAL "sim" OR target STREQUAL "sim")
        if(NOT folder STREQUAL target)
          list(APPEND faults "${where}: includes ${header} (the virtual unit and the program stay apart)")
        endif()
        continue()
      endif()
      if(folder STREQUAL "cli" AND (target STREQUAL "gui" OR target STREQUAL "app"))
        list(APPEND faults "${where}: includes ${header} (the headless tool has no widgets)")
        continue()
      endif()
      if(NOT DEFINED floor_${target})
        list(APPEND faults "${where}: includes ${header}, a folder of no floor")
        continue()
      endif()
      if(floor_${target} GREATER floor_${folder})
        list(APPEND faults "${where}: includes ${header} from a floor above its own")
      elseif(NOT folder STREQUAL target AND folder IN_LIST features AND target IN_LIST features)
        list(APPEND faults "${where}: includes ${header} from another feature (features meet in app/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that break the layers:\n  ${text}")
endif()
message(STATUS "Every folder includes only from its own floor or below, and no feature from another.")
