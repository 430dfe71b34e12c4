# Pty transport, faults, transcript, controller and the sondeck-sim tool.
target_sources(sondeck_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pty_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
)
