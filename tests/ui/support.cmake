# Support library of the window system.
velmor_test(ui_support_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/support_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support_picture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support_filedialog_test.cpp
  LIBS ui_support
  LABEL unit)
