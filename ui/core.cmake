# The window system proper: queue, windows, dialog manager, controls, menus,
# message boxes, drawing and the memory backend for tests.
add_library(ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/messagebox_fallback.cpp
)
velmor_system_target(ui)
target_include_directories(ui PUBLIC ${PROJECT_SOURCE_DIR})
foreach(part ui_resources ui_pcx ui_support ui_terminal)
  if(TARGET ${part})
    target_link_libraries(ui PUBLIC ${part})
  endif()
endforeach()
