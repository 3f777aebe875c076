# Shared build rules: warnings, sanitizers, deliverable libraries with exact export lists,
# unit tests, benchmarks and fuzz targets.

if(CARDSCAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CARDSCAN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CARDSCAN_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  # Coverage instrumentation everywhere, so the fuzzers see into the libraries.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Tests that start one of our programs themselves (not through ctest) start it through the emulator
# of a cross build: its command line, "" in a native build.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " CARDSCAN_EMULATOR)

# Warning flags stay private to our own targets.
function(cardscan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()

# A deliverable shared library: its version script lists the only names it exports.
#   cardscan_add_library(NAME OUTPUT_NAME EXPORTS name... SOURCES file... [LINKS target...])
function(cardscan_add_library name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "EXPORTS;SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  list(JOIN ARG_EXPORTS ";\n    " joined)
  file(WRITE ${map} "{\n  global:\n    ${joined};\n  local:\n    *;\n};\n")
  target_link_options(${name} PRIVATE "-Wl,--version-script=${map}")
  if(NOT CARDSCAN_SANITIZE AND NOT CARDSCAN_BUILD_FUZZERS)
    target_link_options(${name} PRIVATE "-Wl,--no-undefined")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  if(ARG_LINKS)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  endif()
  cardscan_warnings(${name})
  if(CARDSCAN_BUILD_TESTS)
    list(JOIN ARG_EXPORTS "," expected)
    add_test(NAME ${name}.exports
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DEXPECTED=${expected}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# A GoogleTest program registered with ctest.
#   cardscan_add_test(NAME SOURCES file... [LINKS target...])
function(cardscan_add_test name)
  if(NOT CARDSCAN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main)
  cardscan_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "CARDSCAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# A test of a command-line tool that checks its exit status and, when OUTPUT is given, that its
# output (standard output and error together) matches the regular expression:
#   cardscan_add_tool_test(NAME name EXIT 0 [OUTPUT regex] COMMAND program args...)
function(cardscan_add_tool_test)
  cmake_parse_arguments(ARG "" "NAME;EXIT;OUTPUT" "COMMAND" ${ARGN})
  set(expect -DEXPECT_EXIT=${ARG_EXIT})
  if(DEFINED ARG_OUTPUT)
    list(APPEND expect "-DEXPECT_OUTPUT=${ARG_OUTPUT}")
  endif()
  add_test(NAME ${ARG_NAME}
           COMMAND ${CMAKE_COMMAND} ${expect} -P ${PROJECT_SOURCE_DIR}/cmake/RunAndExpect.cmake -- ${ARG_COMMAND})
endfunction()

# A Google Benchmark program (not run by the tests).
function(cardscan_add_benchmark name)
  if(NOT CARDSCAN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
  cardscan_warnings(${name})
endfunction()

# A libFuzzer target, run for CARDSCAN_FUZZ_SECONDS as a test. A seed corpus folder is copied
# into the build, so that the sources stay untouched by the fuzzer's findings.
#   cardscan_add_fuzzer(NAME SOURCES file... [LINKS target...] [CORPUS folder])
function(cardscan_add_fuzzer name)
  if(NOT CARDSCAN_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  cardscan_warnings(${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  set(seed_args)
  if(ARG_CORPUS)
    set(seed_args ${ARG_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   $<TARGET_FILE:${name}> -max_total_time=${CARDSCAN_FUZZ_SECONDS} -rss_limit_mb=2048
                   -timeout=10 -print_final_stats=1 ${corpus} ${seed_args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  file(MAKE_DIRECTORY ${corpus})
endfunction()
