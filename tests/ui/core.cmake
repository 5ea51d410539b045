# The window system proper, through the memory backend, with the card's
# forms as its fixtures.
velmor_test(ui_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_menu_messagebox_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_filedialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_drawing_test.cpp
  LIBS ui uses_card_forms
  LABEL unit)
