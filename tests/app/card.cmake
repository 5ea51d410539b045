# Tests of the address card and the windowed start.

# The program's start, run as a copy of the built binary.
velmor_test(card_start_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_start_test.cpp LIBS app)
target_compile_definitions(card_start_test PRIVATE VELMOR_BINARY="$<TARGET_FILE:velmor>")
add_dependencies(card_start_test velmor)

# The card's commands through the memory backend, against a real store.
velmor_test(card_form_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_form_test.cpp
  LIBS app_card store_testing)

# The card's paging, searching, saving and deleting against a model.
velmor_test(card_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_model_test.cpp
  LIBS app_card)

# The windowed start: INFO, the loop, the end and the settings block.
velmor_test(card_windowed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_windowed_test.cpp
  LIBS app_card)

# Pictures chosen, saved and shown on the card.
velmor_test(card_picture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_picture_test.cpp
  LIBS app_card)

# "Steuerdatei" and "Import" from the card.
velmor_test(card_exchange_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_exchange_test.cpp
  LIBS app_card)

# The real program in a tmux pane, as a new user meets it.
velmor_test(card_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_e2e_test.cpp
  LIBS tools
  LABEL e2e)
target_compile_definitions(card_e2e_test PRIVATE VELMOR_BINARY="$<TARGET_FILE:velmor>")
add_dependencies(card_e2e_test velmor)

# The tool dialogs opened from the card: list, note, copy, renaming.
velmor_test(card_tools_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_tools_test.cpp
  LIBS app_card)

# The card as a careful user expects it: questions before typed changes are
# lost, the first step, the keys.
velmor_test(card_user_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_user_test.cpp
  LIBS app_card)

# Two programs on one store: the real program in tmux and beside a writer.
velmor_test(sharing_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sharing_e2e_test.cpp
  LIBS app tools
  LABEL e2e)
target_compile_definitions(sharing_e2e_test PRIVATE VELMOR_BINARY="$<TARGET_FILE:velmor>")
add_dependencies(sharing_e2e_test velmor)

# Import and export in a tmux pane, as a new user meets them.
velmor_test(exchange_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exchange_e2e_test.cpp
  LIBS tools
  LABEL e2e)
target_compile_definitions(exchange_e2e_test PRIVATE VELMOR_BINARY="$<TARGET_FILE:velmor>")
add_dependencies(exchange_e2e_test velmor)
