# Main window, tabs and user-interface helpers.
target_sources(sondeck_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
)

add_executable(sondeck ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(sondeck PRIVATE sondeck_gui)
