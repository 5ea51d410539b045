# Compiled-in templates, menu and string table.
velmor_test(ui_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_templates_test.cpp
  LIBS ui_resources)
