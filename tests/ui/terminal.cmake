# Tests of the terminal backend: the key decoder and colour reduction (unit),
# and the backend and form viewer in a real terminal under tmux (e2e).
if(TARGET ui_terminal)
  velmor_test(terminal_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_keys_test.cpp ${CMAKE_CURRENT_LIST_DIR}/terminal_palette_test.cpp
    LIBS ui_terminal
    LABEL unit)
endif()

# The terminal backend on its own in tmux.
if(TARGET ui_terminal)
  add_executable(terminal_demo ${CMAKE_CURRENT_LIST_DIR}/terminal_demo.cpp)
  target_link_libraries(terminal_demo PRIVATE ui_terminal)
endif()
