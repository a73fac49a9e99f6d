# Helpers shared by every folder of the suite.

# Warnings for our own code; third-party headers come in as SYSTEM includes.
function(tarvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
  if(TARVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(TARVO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false "may be used uninitialized" in libstdc++ headers
    # (std::function inside std::regex) under the sanitizers.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# tarvo_program(target): marks an executable as one of the suite's programs.
# The layout check (tests/layout) finds the programs by this mark: a
# program's folder is the one that holds its executable and its libraries
# (the targets named <program>_...), and its namespace bears its name.
function(tarvo_program target)
  set_property(TARGET ${target} PROPERTY TARVO_PROGRAM ON)
endfunction()

# The sanitizer builds run our programs several times slower (see
# kBuildSlowdown in tests/support/WaitFor.h): the time limits of their tests
# are this many times longer.
if(TARVO_SANITIZE)
  set(TARVO_TIME_FACTOR 4)
else()
  set(TARVO_TIME_FACTOR 1)
endif()

# What every test's environment holds besides its own variables: the
# programs' texts in Chinese, whatever the machine's locale (a test of
# another language names it); secrets in the test home's file, never in the
# desktop's Secret Service of whoever runs the tests (the store's own tests
# choose); in the sanitizer builds, the sanitizers' options, with the system
# libraries' own allocations kept until exit left out of the leak reports.
set(TARVO_TEST_ENVIRONMENT "TARVO_LANG=2052" "TARVO_SECRET_STORE=file")
if(TARVO_SANITIZE)
  list(APPEND TARVO_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")
endif()

# tarvo_test_environment(test [VAR=value...]): the environment of a test made
# by add_test: TARVO_TEST_ENVIRONMENT and the variables given.
function(tarvo_test_environment test)
  set(environment ${TARVO_TEST_ENVIRONMENT} ${ARGN})
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# The time limit of a test made by add_test, in seconds of a normal build.
function(tarvo_timeout test seconds)
  math(EXPR seconds "${seconds} * ${TARVO_TIME_FACTOR}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
endfunction()

# tarvo_library(NAME <name> [SHARED|STATIC|EXPORT_ALL] SOURCES ... [PUBLIC_INCLUDE dir...]
#               [LINKS ...] [PUBLIC_LINKS ...])
#
# A STATIC library is one target. A SHARED deliverable is built from an object
# library <name>_objects that tests link directly (so they reach internal
# classes), and the shared library <name> that programs link, which exports
# only what its headers mark for export. An EXPORT_ALL library is a shared
# library of one copy per process (the window layer's registries): built with
# default visibility, it exports every symbol, and programs, the suite's shared
# libraries and tests all link it.
function(tarvo_library)
  cmake_parse_arguments(T "SHARED;STATIC;EXPORT_ALL" "NAME" "SOURCES;PUBLIC_INCLUDE;LINKS;PUBLIC_LINKS" ${ARGN})
  if(T_EXPORT_ALL)
    add_library(${T_NAME} SHARED ${T_SOURCES})
    tarvo_warnings(${T_NAME})
    set_target_properties(${T_NAME} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
    # Calls inside the library bind to its own functions (no detour through
    # the symbol table), so they stay as cheap as in a static library.
    target_compile_options(${T_NAME} PRIVATE -fno-semantic-interposition)
    target_link_options(${T_NAME} PRIVATE -Wl,-Bsymbolic-functions)
    target_include_directories(${T_NAME} PUBLIC ${T_PUBLIC_INCLUDE})
    target_link_libraries(${T_NAME} PUBLIC ${T_PUBLIC_LINKS} PRIVATE ${T_LINKS})
  elseif(T_SHARED)
    set(obj ${T_NAME}_objects)
    add_library(${obj} OBJECT ${T_SOURCES})
    tarvo_warnings(${obj})
    target_include_directories(${obj} PUBLIC ${T_PUBLIC_INCLUDE})
    # Tests link the objects directly, so they get every dependency.
    target_link_libraries(${obj} PUBLIC ${T_PUBLIC_LINKS} ${T_LINKS})
    string(TOUPPER ${T_NAME} upper)
    target_compile_definitions(${obj} PRIVATE ${upper}_BUILDING=1)
    add_library(${T_NAME} SHARED $<TARGET_OBJECTS:${obj}>)
    target_include_directories(${T_NAME} PUBLIC ${T_PUBLIC_INCLUDE})
    target_link_libraries(${T_NAME} PUBLIC ${T_PUBLIC_LINKS} PRIVATE ${T_LINKS})
  else()
    add_library(${T_NAME} STATIC ${T_SOURCES})
    tarvo_warnings(${T_NAME})
    target_include_directories(${T_NAME} PUBLIC ${T_PUBLIC_INCLUDE})
    target_link_libraries(${T_NAME} PUBLIC ${T_PUBLIC_LINKS} PRIVATE ${T_LINKS})
  endif()
  add_library(tarvo::${T_NAME} ALIAS ${T_NAME})
endfunction()

# tarvo_test(NAME <name> SOURCES ... LINKS ... [LABELS unit|peer|gui|e2e]
#            [TIMEOUT seconds] [ENVIRONMENT VAR=value...] [TERM_EXIT Suite.Test...])
# One GoogleTest executable; each TEST() becomes its own CTest test.
# TERM_EXIT: its tests that stop a program by SIGTERM while it is busy and
# report the time (support/TermExit.h); they are labelled term-exit too,
# for `scripts/bench term-exit`.
function(tarvo_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LINKS;LABELS;ENVIRONMENT;TERM_EXIT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tarvo_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LINKS} tarvo_test_runtime GTest::gtest GTest::gtest_main GTest::gmock
    Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE TARVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TARVO_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${TARVO_TIME_FACTOR}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 30
    NO_PRETTY_VALUES
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  # The discovered tests' properties pass through one flat list, which would
  # run an environment of several variables together: they get it from a
  # script CTest reads after the list of tests, as the term-exit tests get
  # their second label.
  set(environment ${TARVO_TEST_ENVIRONMENT} ${T_ENVIRONMENT})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake)
  file(WRITE ${script} "")
  if(environment)
    file(APPEND ${script}
      "if(${T_NAME}_TESTS)\n"
      "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
      "endif()\n")
  endif()
  foreach(test ${T_TERM_EXIT})
    file(APPEND ${script}
      "list(FIND ${T_NAME}_TESTS \"${test}\" found)\n"
      "if(NOT found EQUAL -1)\n"
      "  set_tests_properties(\"${test}\" PROPERTIES LABELS \"${T_LABELS};term-exit\")\n"
      "endif()\n")
  endforeach()
  if(environment OR T_TERM_EXIT)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# tarvo_gui_stall_test(<name> <target>): the GuiStall.* tests of an end-to-end
# test program (a program of ours waiting on a silent peer while its window
# is pinged, support/GuiStall.h) as CTest test <name> under Xvfb with
# openbox, labelled e2e and gui-stall; `scripts/bench gui-stall` runs that
# label and reports each case's figures. The program's other end-to-end
# tests run without them (--gtest_filter=-GuiStall.*).
function(tarvo_gui_stall_test name target)
  add_test(NAME ${name} COMMAND ${TARVO_XVFB_OPENBOX} $<TARGET_FILE:${target}> --gtest_filter=GuiStall.*)
  # The longest tests of the suite (each pings its program for half a
  # minute or more): they start first, so that a run does not end on them
  # alone. CTest starts the costliest first; without the times of an earlier
  # run (a fresh clone) every test costs the same.
  set_tests_properties(${name} PROPERTIES LABELS "e2e;gui-stall" COST 100)
  tarvo_test_environment(${name} QT_QPA_PLATFORM=xcb)
  tarvo_timeout(${name} 300)
endfunction()
