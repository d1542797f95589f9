# Common settings for every target of the project.
function(ostrel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OSTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(OSTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(OSTREL_TSAN)
  if(OSTREL_SANITIZE)
    message(FATAL_ERROR "OSTREL_TSAN and OSTREL_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(OSTREL_BUILD_FUZZ)
  # Coverage for libFuzzer and memory checks in every library a fuzz target reaches.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ostrel_add_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# One library per source folder; the folder is on its include path.
function(ostrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  ostrel_target_defaults(${name})
endfunction()

# ostrel_add_test(<name> SOURCES ... [DEPS ...] [TIMEOUT seconds])
# One ctest entry per test program; widget tests run on the offscreen platform.
function(ostrel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Header-only helpers of tests/support are usable without linking its library.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  ostrel_target_defaults(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(OSTREL_TSAN)
    # ThreadSanitizer runs threaded code five to fifteen times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  set(env "QT_QPA_PLATFORM=offscreen")
  if(TARGET ostrel-panel-sim)
    list(APPEND env "OSTREL_PANEL_SIM=$<TARGET_FILE:ostrel-panel-sim>")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# ostrel_add_fuzz_replay(<name> FUZZER <fuzz target> [DEPS ...])
# Replays the committed corpus of a fuzz target (fuzz/corpus/<target without _fuzz>) through its entry point in
# the normal build, so a fixed fault stays fixed without clang.
function(ostrel_add_fuzz_replay name)
  cmake_parse_arguments(ARG "" "FUZZER" "DEPS" ${ARGN})
  string(REGEX REPLACE "_fuzz$" "" corpus ${ARG_FUZZER})
  ostrel_add_test(${name}
    SOURCES ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz_corpus_test.cpp ${PROJECT_SOURCE_DIR}/fuzz/${ARG_FUZZER}.cpp
    DEPS ${ARG_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_compile_definitions(${name} PRIVATE OSTREL_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus}")
endfunction()

# Adds every listed sub-folder that has its own CMakeLists.txt.
# OSTREL_DIRS, when set, limits the build to the named folders (for working on
# one subsystem while others are mid-change).
set(OSTREL_DIRS "" CACHE STRING "Folder names to build (empty: all)")
function(ostrel_add_subdirectories)
  foreach(dir ${ARGN})
    if(OSTREL_DIRS AND NOT dir IN_LIST OSTREL_DIRS)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
