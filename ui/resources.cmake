# Compiled-in resources: form, menu and string templates (ui/resource.h).
add_library(ui_resources STATIC
  ${CMAKE_CURRENT_LIST_DIR}/templates.cpp
)
velmor_system_target(ui_resources)
target_include_directories(ui_resources PUBLIC ${PROJECT_SOURCE_DIR})
