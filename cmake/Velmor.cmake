# The system's own code is built without exceptions: every result is a return value.
function(velmor_system_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
endfunction()

# One of the programs: with VELMOR_STATIC_RUNTIME the C++ runtime is linked
# in (ncurses is, through ui_terminal), so that a start loads only the C
# library: `velmor NAME` is over before the dynamic loader would have found
# libstdc++. The C library stays shared for its locales and converters.
function(velmor_program target)
  velmor_system_target(${target})
  if(VELMOR_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# A GoogleTest executable registered with CTest, linked with the shared test
# helpers (velmor_test_support). Label "unit" runs everywhere; label "e2e"
# needs a real terminal (tmux). The sanitizer build runs both.
# Every test case has a time limit (TIMEOUT seconds, VELMOR_TEST_TIMEOUT
# unless given): a test that hangs fails with its name instead of stopping
# the run. The limits hold for the sanitizer build, which runs about ten
# times slower than the others.
set(VELMOR_TEST_TIMEOUT 60 CACHE STRING "Seconds a test case may take unless it names its own limit")
function(velmor_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${VELMOR_TEST_TIMEOUT})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmor_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} DISCOVERY_TIMEOUT 60)
endfunction()
