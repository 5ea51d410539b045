# Support library of the window system: bounded text formatting, the
# window system's names for the OEM/ANSI conversion (text/windows1252.h),
# the file-dialog model and pictures as cells. Pure pieces without a
# screen; the window system proper (ui) uses them.
add_library(ui_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filedialog_model.cpp
)
velmor_system_target(ui_support)
target_include_directories(ui_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ui_support PUBLIC text ui_pcx)
