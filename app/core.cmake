# Settings store, list operations and option records (no widgets).
target_sources(sondeck_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ini_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtin_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
)
