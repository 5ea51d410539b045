# Files named by the user.
velmor_test(ui_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_file_test.cpp
  LIBS ui_files)
