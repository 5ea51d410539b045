# Files that the user names (ui/user_file.h): opened without blocking,
# regular files only. Used by the PCX loader and every reader of a file
# the user chose.
add_library(ui_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/user_file.cpp
)
velmor_system_target(ui_files)
target_include_directories(ui_files PUBLIC ${PROJECT_SOURCE_DIR})
