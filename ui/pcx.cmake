# PCX picture decoder (ui/pcx.h).
add_library(ui_pcx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pcx.cpp
)
velmor_system_target(ui_pcx)
target_include_directories(ui_pcx PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ui_pcx PUBLIC ui_files)
