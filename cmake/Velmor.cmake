# The system's own code is built without exceptions: every result is a return value.
function(velmor_system_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
endfunction()

# A GoogleTest executable registered with CTest, linked with the shared test
# helpers (velmor_test_support). Label "unit" runs everywhere, including the
# sanitizer build; label "e2e" needs a real terminal (tmux).
function(velmor_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmor_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()
