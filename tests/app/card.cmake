# Tests of the address card and the windowed start.
if(NOT TARGET app_card)
  return()
endif()

# The program's start, run as a copy of the built binary.
velmor_test(card_start_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_start_test.cpp LIBS app)
target_compile_definitions(card_start_test PRIVATE VELMOR_BINARY="$<TARGET_FILE:velmor>")
add_dependencies(card_start_test velmor)
