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

# One test program per test folder: every *.cpp of the folder. EMULATOR
# wraps both test discovery and the runs (e.g. a private keyring session).
# THREADS marks a program whose tests start threads: the ThreadSanitizer
# build (VELQUOR_TSAN) builds and runs only those.
function(velquor_test name)
  cmake_parse_arguments(A "THREADS" "EMULATOR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs OR (VELQUOR_TSAN AND NOT A_THREADS))
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELQUOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELQUOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(A_EMULATOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${A_EMULATOR}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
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
