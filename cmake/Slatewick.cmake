# Build helpers shared by every subsystem. Sources are globbed per folder so that adding a
# file never needs an edit of a shared list.

set(SLATEWICK_WARNINGS -Wall -Wextra -Wpedantic)
if(SLATEWICK_WERROR)
  list(APPEND SLATEWICK_WARNINGS -Werror)
endif()

if(SLATEWICK_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(SLATEWICK_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SLATEWICK_SANITIZER STREQUAL "")
  message(FATAL_ERROR "Unknown SLATEWICK_SANITIZER '${SLATEWICK_SANITIZER}'")
endif()

if(SLATEWICK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SLATEWICK_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# add_subdirectory for every direct child folder of <dir> that has a CMakeLists.txt.
function(slatewick_add_children dir)
  file(GLOB children LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

function(slatewick_target_defaults target)
  target_compile_options(${target} PRIVATE ${SLATEWICK_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# slatewick_add_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Compiles every .cpp below the current folder; headers are included as "<subsystem>/X.hpp".
function(slatewick_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  slatewick_target_defaults(${name})
endfunction()

# slatewick_add_test_suite(<name> DEPS <targets>...): one GoogleTest executable from every
# .cpp in the current folder, registered with ctest test by test.
function(slatewick_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE SLATEWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             SLATEWICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  slatewick_target_defaults(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# slatewick_add_benchmark(<name> SOURCES <files>... DEPS <targets>...)
function(slatewick_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  slatewick_target_defaults(${name})
endfunction()

# slatewick_add_fuzzer(<name> SOURCES <files>... DEPS <targets>...)
function(slatewick_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  slatewick_target_defaults(${name})
  add_dependencies(fuzzers ${name})
endfunction()
