# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra)
if(ZEB_WERROR)
  add_compile_options(-Werror)
endif()

# GCC's `undefined` set leaves out float-cast-overflow: a NaN or out-of-range double cast to an
# integer (a bar width, an index from a time) is exactly the fault bad input brings, so it is
# asked for by name.
if(ZEB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(ZEB_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

# zeb_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [TEST_PROPERTIES <properties...>])
# One GoogleTest executable; its cases are registered with CTest one by one, or, with
# ZEB_TEST_EACH_CASE off, the program as one test. A whole program starts once and builds its
# shared fixtures (generated drives) once instead of once per case: under the sanitizers that is
# a third of the run time.
function(zeb_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;TEST_PROPERTIES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  # A test program's files are compiled as one: in chunks of eight, each chunk parsed
  # GoogleTest, the JSON library, Eigen and the drive support again, and compiled again every
  # template of theirs that the files share (a third of a three-chunk program's compile time).
  # A program's files keep their file-local names apart, as the files of any chunk must.
  set_target_properties(${ARG_NAME} PROPERTIES UNITY_BUILD_BATCH_SIZE 0)
  # Collected for the check that every table case lists by its name (tests/CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY ZEB_TEST_PROGRAMS ${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ZEB_SANITIZE AND NOT ZEB_SANITIZE_THREAD AND
     CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    # A test program's own code at -Og, the sanitizer build's level: at -O1 it took a fifth more
    # of its compile time, and its cases ran hardly faster. What the programs test (the
    # libraries, the plug-ins, simrunner and the other tools) stays optimised as the build says.
    target_compile_options(${ARG_NAME} PRIVATE -Og)
  endif()
  if(ZEB_SANITIZE)
    # A test's own code under UBSan's null and vptr checks took a third of the sanitizer build's
    # compile time; its alignment, pointer-overflow and object-size checks took a fifth of what
    # was left (on every load and step of a pointer in inlined code: the oracles' Eigen, the
    # containers).
    # AddressSanitizer still reports any access through a null pointer or beyond an object, the
    # arithmetic checks (overflow, shifts, casts, division) stay on, and the libraries under test
    # keep every check.
    target_compile_options(${ARG_NAME} PRIVATE
                           -fno-sanitize=null,vptr,alignment,pointer-overflow,object-size)
  endif()
  # A folder may set ZEB_TEST_PREFIX and ZEB_TEST_LABEL for the tests below it (the SARNEX
  # tests: "sarnex." and the label sarnex, so that `ctest -R sarnex` and `-L sarnex` find them).
  set(properties TIMEOUT 600)
  if(ZEB_TEST_LABEL)
    list(APPEND properties LABELS ${ZEB_TEST_LABEL})
  endif()
  list(APPEND properties ${ARG_TEST_PROPERTIES})
  if(ZEB_TEST_EACH_CASE)
    gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ZEB_TEST_PREFIX}"
                         PROPERTIES ${properties})
  else()
    add_test(NAME ${ZEB_TEST_PREFIX}${ARG_NAME} COMMAND ${ARG_NAME} --gtest_brief=1)
    list(FIND ZEB_LONG_TEST_PROGRAMS ${ARG_NAME} long_rank)
    if(long_rank GREATER_EQUAL 0)
      math(EXPR cost "1000 - ${long_rank}")
      list(APPEND properties COST ${cost})
    endif()
    set_tests_properties(${ZEB_TEST_PREFIX}${ARG_NAME} PROPERTIES ${properties})
  endif()
endfunction()

# zeb_made_once_fixture(<fixture> <variable> <properties_out>)
# A fixture folder that the cases of a program make once for a whole ctest run
# (tests/support/made_once.h): emptied before the cases that need it and removed after them.
# <properties_out> receives the test properties that give a case the folder in <variable>.
function(zeb_made_once_fixture fixture variable properties_out)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${fixture})
  add_test(NAME ${fixture}_cleared COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder})
  add_test(NAME ${fixture}_removed COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder})
  set_tests_properties(${fixture}_cleared PROPERTIES FIXTURES_SETUP ${fixture})
  set_tests_properties(${fixture}_removed PROPERTIES FIXTURES_CLEANUP ${fixture})
  set(${properties_out} FIXTURES_REQUIRED ${fixture} ENVIRONMENT ${variable}=${folder} PARENT_SCOPE)
endfunction()

# The test programs that run longest as one test, longest first (under the sanitizers on two
# cores: the SARNEX drives some 150 s; the live calibration runs some 110 s, most of it waiting
# on a device that streams at a fixed pace; the runner's process tests some 100 s; the scenario
# drives some 70 s; the docs' commands 60 s). ctest starts them before the rest: a fresh clone
# has no timings of its own, and a long program started among the last holds the stage open
# while the cores have nothing else left to do.
set(ZEB_LONG_TEST_PROGRAMS sarnex_drive_test antcal_live_run_test simrunner_program_test
  scenario_drives_test docs_commands_test)

# zeb_add_benchmark(NAME <name> SOURCES <files...> LIBS <targets...>)
function(zeb_add_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
endfunction()
