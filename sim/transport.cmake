# Pty transport, faults, transcript, controller and the sondeck-sim tool.
target_sources(sondeck_sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pty_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_file.cpp
  # The unit served over the network by ser2net (tests, benchmarks).
  ${CMAKE_CURRENT_LIST_DIR}/ser2net_bridge.cpp
)

# The tool for people: a virtual unit on a pseudo-terminal until Ctrl+C.
add_executable(sondeck-sim ${CMAKE_CURRENT_LIST_DIR}/sim_main.cpp)
target_link_libraries(sondeck-sim PRIVATE sondeck_sim)
set_target_properties(sondeck-sim PROPERTIES AUTOMOC OFF)
