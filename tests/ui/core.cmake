# The window system proper, through the memory backend.
velmor_test(ui_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_menu_messagebox_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_filedialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_drawing_test.cpp
  LIBS ui
  LABEL unit)
