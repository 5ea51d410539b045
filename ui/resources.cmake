# Resources (ui/resource.h): template types and their lookup in the table
# the program hands over.
add_library(ui_resources STATIC
  ${CMAKE_CURRENT_LIST_DIR}/resource.cpp
)
velmor_system_target(ui_resources)
target_include_directories(ui_resources PUBLIC ${PROJECT_SOURCE_DIR})
