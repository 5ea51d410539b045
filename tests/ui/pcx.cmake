# PCX decoder.
velmor_test(ui_pcx_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcx_decode_test.cpp
  LIBS ui_pcx)
