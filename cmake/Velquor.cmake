# One static library per source folder: every *.cpp of the folder, public
# headers under core/include, the folder itself for private headers.
# Libraries of the program (under tui/src) expose tui/src, so their headers
# are included as "journal/order_journal.hpp".
function(velquor_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(scope PUBLIC)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    # Units of eight files, as the test programs (see velquor_test): each
    # file of a folder instantiates the same JSON, fmt and record templates.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)  # headers only, so far
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/core/include)
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tui/")
    target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/tui/src)
  endif()
  target_link_libraries(${name} ${scope} ${A_DEPS} Threads::Threads)
endfunction()

# One test program per test folder: every *.cpp of the folder. CTest runs
# each program as one entry, so a program starts once (its output names each
# failing test); `velquor_tests` builds every test program and its helpers.
#   THREADS    its tests start threads: the ThreadSanitizer build
#              (VELQUOR_TSAN) builds and runs only these programs.
#   EACH_TEST  one CTest entry per test instead, listed when CTest starts:
#              for long tests that mostly wait on other processes, so they
#              run side by side.
#   SHARDS n   n entries, each running every n-th test (GoogleTest's own
#              sharding), for a long program whose tests mostly wait.
#   COST c     a rough run time in seconds; CTest starts costly entries first.
#   EMULATOR   a command the program runs inside (e.g. a private keyring
#              session), for the listing as for the runs.
function(velquor_test name)
  cmake_parse_arguments(A "THREADS;EACH_TEST" "EMULATOR;SHARDS;COST" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs OR (VELQUOR_TSAN AND NOT A_THREADS))
    return()
  endif()
  add_executable(${name} ${srcs})
  # Compiled as one unit per eight files: each test file instantiates the
  # same GoogleTest, JSON and event templates, and compiling them once per
  # unit instead of once per file cuts the test build to about a third. The
  # price: helpers at namespace scope (anonymous ones too) need names of their
  # own within a folder; shared ones go in the folder's header.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELQUOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELQUOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT TARGET velquor_tests)
    add_custom_target(velquor_tests)
  endif()
  add_dependencies(velquor_tests ${name})

  set(properties TIMEOUT 600)
  if(A_COST)
    list(APPEND properties COST ${A_COST})
  endif()
  if(A_EACH_TEST)
    if(A_EMULATOR)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${A_EMULATOR}")
    endif()
    gtest_discover_tests(${name} TEST_PREFIX ${name}/ DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ${properties})
  elseif(A_SHARDS)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}/${i} COMMAND ${A_EMULATOR} $<TARGET_FILE:${name}>)
      set_tests_properties(${name}/${i} PROPERTIES ${properties}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${A_EMULATOR} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ${properties})
  endif()
endfunction()

# One libFuzzer target (clang, VELQUOR_FUZZ): sources given from the project's
# root; `make test` runs each for a few seconds, `make fuzz` for long.
function(velquor_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(srcs)
  foreach(src ${A_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${PROJECT_SOURCE_DIR}/${src})
    endif()
    list(APPEND srcs ${src})
  endforeach()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
endfunction()

# One benchmark program per file in bench/.
function(velquor_bench name src)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  if(NOT IS_ABSOLUTE ${src})
    set(src ${PROJECT_SOURCE_DIR}/${src})  # given from the project's root
  endif()
  add_executable(${name} ${src})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# Adds every listed folder that exists yet, so parallel work can land piecewise.
macro(velquor_subdirs)
  foreach(d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endmacro()
