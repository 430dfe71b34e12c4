# Window records and their geometry rules: plain data, part of the core library.
target_sources(sondeck_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window_descriptor.cpp
)

# Main window, tabs and user-interface helpers.
target_sources(sondeck_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_feedback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/general_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placeholder_tab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_controller.cpp
)

add_executable(sondeck ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(sondeck PRIVATE sondeck_gui)
