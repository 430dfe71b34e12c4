# Pty transport, faults, transcript, controller and the sondeck-sim tool.
target_sources(sondeck_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
)
