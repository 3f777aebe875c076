# Shared build rules: warnings, sanitizers, deliverable libraries with exact export lists,
# unit tests, benchmarks and fuzz targets.

if(CARDSCAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CARDSCAN_TSAN)
  if(CARDSCAN_SANITIZE)
    message(FATAL_ERROR "CARDSCAN_TSAN and CARDSCAN_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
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

if(WIN32)
  # The file format that objdump names for the target's DLLs.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CARDSCAN_PE_FORMAT pei-x86-64)
  else()
    set(CARDSCAN_PE_FORMAT pei-i386)
  endif()
endif()

# Warning flags stay private to our own targets.
function(cardscan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()

# A deliverable shared library that exports exactly the listed names: through a linker version
# script on Linux, through a module-definition (.def) file on Windows, where the names are
# undecorated whatever the calling convention and ORDINALS numbers them in the order given.
#   cardscan_add_library(NAME [OUTPUT_NAME name] [ORDINALS] EXPORTS name... SOURCES file... [LINKS target...])
function(cardscan_add_library name)
  cmake_parse_arguments(ARG "ORDINALS" "OUTPUT_NAME" "EXPORTS;SOURCES;LINKS" ${ARGN})
  if(ARG_OUTPUT_NAME)
    set(file_name ${ARG_OUTPUT_NAME})
  else()
    set(file_name ${name})
  endif()
  if(WIN32)
    # The .def file alone decides what is exported (nothing is exported automatically). It is
    # written before each link from the objects (WindowsDef.cmake): 32-bit __stdcall names are
    # listed with their "@N", which --kill-at keeps out of the export table.
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${file_name}.def)
    if(NOT EXISTS ${def})
      file(WRITE ${def} "LIBRARY ${file_name}.dll\nEXPORTS\n")
    endif()
    add_library(${name} SHARED ${ARG_SOURCES} ${def})
    list(JOIN ARG_EXPORTS "," export_list)
    add_custom_command(TARGET ${name} PRE_LINK
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=${file_name}.dll -DOUTPUT=${def}
              -DEXPORTS=${export_list} -DORDINALS=${ARG_ORDINALS}
              "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${name}>,$<COMMA>>"
              -P ${PROJECT_SOURCE_DIR}/cmake/WindowsDef.cmake
      VERBATIM)
    target_link_options(${name} PRIVATE "-Wl,--kill-at")
    # The linker's import library would drop the "@N" from its symbols too, where callers still
    # ask for "Name@N": dlltool makes one that keeps it and imports the plain name.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} -d ${def} -D ${file_name}.dll -k -l $<TARGET_LINKER_FILE:${name}>
      VERBATIM)
  else()
    add_library(${name} SHARED ${ARG_SOURCES})
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
    list(JOIN ARG_EXPORTS ";\n    " joined)
    file(WRITE ${map} "{\n  global:\n    ${joined};\n  local:\n    *;\n};\n")
    target_link_options(${name} PRIVATE "-Wl,--version-script=${map}")
    if(NOT CARDSCAN_SANITIZE AND NOT CARDSCAN_TSAN AND NOT CARDSCAN_BUILD_FUZZERS)
      target_link_options(${name} PRIVATE "-Wl,--no-undefined")
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  if(ARG_LINKS)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  endif()
  cardscan_warnings(${name})
  if(CARDSCAN_BUILD_TESTS)
    list(JOIN ARG_EXPORTS "," expected)
    set(format)
    if(WIN32)
      # Windows: the export table and the file format (pei-i386 or pei-x86-64) as objdump -p shows them.
      set(format -DOBJDUMP=${CMAKE_OBJDUMP} -DFORMAT=${CARDSCAN_PE_FORMAT} -DORDINALS=${ARG_ORDINALS})
    endif()
    add_test(NAME ${name}.exports
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DEXPECTED=${expected} ${format}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
    if(WIN32)
      # The checks that need no Windows to run (scripts/cross win32 runs only these).
      set_tests_properties(${name}.exports PROPERTIES LABELS pe_file)
    endif()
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
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return() # built, never run: no test of it can be listed
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "CARDSCAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# A test of a command-line tool that checks its exit status and, when OUTPUT is given, that its
# output (standard output and error together) matches the regular expression. The program (the
# first word of COMMAND) runs through the cross build's emulator: ctest adds it only to a command
# that is itself a target, and here the command is cmake. ENVIRONMENT sets variables for it.
#   cardscan_add_tool_test(NAME name EXIT 0 [OUTPUT regex] [ENVIRONMENT VAR=value...] COMMAND program args...)
function(cardscan_add_tool_test)
  cmake_parse_arguments(ARG "" "NAME;EXIT;OUTPUT" "COMMAND;ENVIRONMENT" ${ARGN})
  set(expect -DEXPECT_EXIT=${ARG_EXIT})
  if(DEFINED ARG_OUTPUT)
    list(APPEND expect "-DEXPECT_OUTPUT=${ARG_OUTPUT}")
  endif()
  add_test(NAME ${ARG_NAME}
           COMMAND ${CMAKE_COMMAND} ${expect} -P ${PROJECT_SOURCE_DIR}/cmake/RunAndExpect.cmake --
                   ${CMAKE_CROSSCOMPILING_EMULATOR} ${ARG_COMMAND})
  if(ARG_ENVIRONMENT)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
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
