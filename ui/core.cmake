# The window system proper: queue, windows, dialog manager, controls, menus,
# message boxes, drawing, the file-open dialog and the memory backend.
add_library(ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_static.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_listbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_combobox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messagebox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messagebox_fallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filedialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_backend.cpp
)
velmor_system_target(ui)
target_include_directories(ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ui PUBLIC ui_resources ui_pcx ui_support ui_terminal)
