# app_card: the address card (windowed start, main form, program information).
add_library(app_card STATIC
  ${CMAKE_CURRENT_LIST_DIR}/windowed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainform_paging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainform_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainform_tools.cpp
)
target_link_libraries(app_card PUBLIC app picture calendar tools exchange store ui)
# The tool dialogs are part of the card.
target_link_libraries(app_card PRIVATE tool_dialogs exchange_dialogs)
velmor_system_target(app_card)

target_link_libraries(velmor PRIVATE app_card)
