# Bootloader, streamed data frames, display unit and lambda meter.
target_sources(sondeck_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bootloader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_unit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmware_image.cpp
)
