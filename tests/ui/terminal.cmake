# Tests of the terminal backend: the key decoder and colour reduction (unit),
# and the backend in a real terminal under tmux (e2e).
velmor_test(terminal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_keys_test.cpp ${CMAKE_CURRENT_LIST_DIR}/terminal_palette_test.cpp
  LIBS ui_terminal
  LABEL unit)

# The terminal backend on its own in tmux.
add_executable(terminal_demo ${CMAKE_CURRENT_LIST_DIR}/terminal_demo.cpp)
target_link_libraries(terminal_demo PRIVATE ui_terminal)
velmor_test(terminal_backend_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_backend_e2e_test.cpp
  LIBS ui_terminal
  LABEL e2e)
add_dependencies(terminal_backend_e2e_test terminal_demo)
target_compile_definitions(terminal_backend_e2e_test PRIVATE VELMOR_TERMINAL_DEMO="$<TARGET_FILE:terminal_demo>")

