# Installs the build into a temporary root and uses it as an integrator would: the installed tools
# draw the inputs and find their data through the installed layout, and the example programs are
# built against each library twice (pkg-config, find_package(CardScan)) and run.
#   cmake -DBUILD_DIR= -DWORK= -DEXAMPLES= -DLIBDIR= -DBINDIR= -DMANDIR= -DC_COMPILER= -DCXX_COMPILER=
#         [-DSANITIZE=flags] -DGENERATOR= [-DTOOLCHAIN_FILE= -DEMULATOR=command] [-DSERVICE=ON]
#         -P InstallTest.cmake
# A cross build passes its toolchain file, for the examples, and its emulator, which runs every
# installed or example program.

function(fail)
  string(JOIN " " message ${ARGN})
  message(FATAL_ERROR "${message}")
endfunction()

# Runs a command, fails on a non-zero exit, and leaves its standard output in `out`.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT code EQUAL 0)
    fail("${ARGN}\n exited with ${code}:\n${output}${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

function(expect output pattern what)
  if(NOT output MATCHES "${pattern}")
    fail("${what}: expected '${pattern}' in:\n${output}")
  endif()
endfunction()

set(root ${WORK}/root)
set(libdir ${root}/${LIBDIR})
set(bin ${root}/${BINDIR})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
separate_arguments(on_target UNIX_COMMAND "${EMULATOR}")
set(with_libraries ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${on_target})

# ---- The installed tree ----
run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${root})
foreach(file
    ${LIBDIR}/libCardTrim.so.1 ${LIBDIR}/libGlyphSort.so.1 ${LIBDIR}/libPermitScan.so.1 ${LIBDIR}/libQF305DLL.so.1
    ${LIBDIR}/libMrzRead.so.1 ${LIBDIR}/libMrzRead.so ${LIBDIR}/pkgconfig/mrzread.pc include/cardscan/MrzRead.h
    ${MANDIR}/man1/mrz-read.1.gz
    ${LIBDIR}/libCardTrim.so ${LIBDIR}/qf305/libQF305DLL.so.1 ${LIBDIR}/qf305/libsdtapi.so ${LIBDIR}/qf305/config.ini
    ${LIBDIR}/permitscan/libGlyphSort.so ${LIBDIR}/permitscan/libQrPeek.so ${LIBDIR}/permitscan/SegRecog.dat
    ${LIBDIR}/kv27/libKV27DLL.so ${LIBDIR}/kv27/libPermitScan.so ${LIBDIR}/kv27/card-design.json
    ${LIBDIR}/pkgconfig/cardtrim.pc ${LIBDIR}/cmake/CardScan/CardScanConfig.cmake
    include/cardscan/CardTrim.h include/cardscan/QF305DLL.h share/cardscan/SegRecog.dat
    ${MANDIR}/man1/cardsynth.1.gz)
  if(NOT EXISTS ${root}/${file}) # EXISTS follows links: a dangling link fails too
    fail("not installed (or a dangling link): ${file}")
  endif()
endforeach()
# The chip reader resolves its own folder through the SONAME link in libdir.
file(REAL_PATH ${libdir}/libQF305DLL.so.1 chip_reader)
expect("${chip_reader}" "/qf305/libQF305DLL\\.so\\.1\\.[0-9.]+$" "the chip reader's file")

# ---- Inputs drawn by the installed synthesiser (its card design found in the installed data) ----
run(ignored ${on_target} ${bin}/cardsynth --side id-front --sample --scan 300 -o ${WORK}/scan.bmp)
file(READ ${WORK}/scan.json truth)
string(JSON x0 GET "${truth}" cardRect 0)
string(JSON y0 GET "${truth}" cardRect 1)
string(JSON x1 GET "${truth}" cardRect 2)
string(JSON y1 GET "${truth}" cardRect 3)
math(EXPR card_width "${x1} - ${x0}")
math(EXPR card_height "${y1} - ${y0}")
run(ignored ${on_target} ${bin}/cardsynth --side hk-front --sample -o ${WORK}/front.bmp)
run(ignored ${on_target} ${bin}/cardsynth --side hk-back --sample -o ${WORK}/back.bmp)
file(READ ${WORK}/front.json truth)
string(JSON document GET "${truth}" values docNumber)

# The installed tools find the permit folder and the chip reader through the installed layout.
run(output ${with_libraries} ${bin}/permitscan ${WORK}/front.bmp ${WORK}/back.bmp)
expect("${output}" "${document}" "installed permitscan")
set(taiwan_lines "CTA012345676<<<<<<<<<<<<<<<<<<" "9001022M2905051TWN<<<<<<<<<<<6" "GU0<<BISHENG<<<<<<<<<<<<<<<<<<")
run(output ${with_libraries} ${bin}/mrz-read ${taiwan_lines})
expect("${output}" "valid: yes.*surname: GUO" "installed mrz-read")
run(output ${CMAKE_COMMAND} -E env SDTAPI_SIM_CONFIG=${root}/share/cardscan/sdtapi-samples/resident.ini
           ${on_target} ${bin}/idcard-read)
expect("${output}" "310115198511200026" "installed idcard-read")
# The installed card service finds the scanner simulator and the chip reader through the installed
# layout (the reader's folder holds its library under the versioned name only). It reports both
# on standard error once it listens, and is stopped there. SERVICE says whether the build has it.
# Like the other installed programs it finds the libraries it links (MrzRead) in the installed
# libdir, which the loader searches only under /usr.
if(SERVICE)
  if(NOT EXISTS ${bin}/cardscan-service)
    fail("not installed: ${BINDIR}/cardscan-service")
  endif()
  execute_process(COMMAND ${with_libraries} ${bin}/cardscan-service --listen 127.0.0.1:0 TIMEOUT 20
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  expect("${errors}" "scanner SDK: loaded, chip reader: loaded" "installed cardscan-service")
endif()

# ---- The examples: pkg-config, then find_package(CardScan) ----
set(linker ${C_COMPILER})
set(link_with_cxx OFF)
if(SANITIZE)
  set(linker ${CXX_COMPILER})
  set(link_with_cxx ON)
endif()
separate_arguments(sanitize UNIX_COMMAND "${SANITIZE}")
set(programs "crop\;cardtrim" "glyph\;glyphsort" "permit\;permitscan" "chip\;qf305dll" "mrz\;mrzread")
foreach(entry IN LISTS programs)
  list(GET entry 0 program)
  list(GET entry 1 module)
  # The files name the configured prefix; --define-prefix takes it from where they are instead.
  set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig pkg-config --define-prefix)
  run(cflags ${pkg_config} --cflags ${module})
  run(libs ${pkg_config} --libs ${module})
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  run(ignored ${C_COMPILER} -std=c11 -Wall -Werror ${sanitize} ${cflags} -c ${EXAMPLES}/${program}.c
              -o ${WORK}/${program}.o)
  run(ignored ${linker} ${sanitize} ${WORK}/${program}.o ${libs} -o ${WORK}/${program}-pkg-config)
endforeach()

set(toolchain)
if(TOOLCHAIN_FILE)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run(ignored ${CMAKE_COMMAND} -S ${EXAMPLES} -B ${WORK}/examples -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${root} ${toolchain}
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_FLAGS=${SANITIZE}
            -DCMAKE_EXE_LINKER_FLAGS=${SANITIZE} -DLINK_WITH_CXX=${link_with_cxx})
run(ignored ${CMAKE_COMMAND} --build ${WORK}/examples)

foreach(build pkg-config cmake)
  if(build STREQUAL "pkg-config")
    set(prefix ${WORK}/)
    set(suffix -pkg-config)
  else()
    set(prefix ${WORK}/examples/)
    set(suffix "")
  endif()
  run(output ${with_libraries} ${prefix}crop${suffix} ${WORK}/scan.bmp 300)
  string(REGEX MATCH "card ([0-9]+)x([0-9]+)" ignored "${output}")
  math(EXPR dx "${CMAKE_MATCH_1} - ${card_width}")
  math(EXPR dy "${CMAKE_MATCH_2} - ${card_height}")
  if(dx GREATER 4 OR dx LESS -4 OR dy GREATER 4 OR dy LESS -4)
    fail("crop (${build}): ${output} for a card of ${card_width}x${card_height}")
  endif()
  run(output ${with_libraries} ${prefix}glyph${suffix} ${root}/share/cardscan)
  expect("${output}" "1: 'L'" "glyph (${build})")
  run(output ${with_libraries} ${prefix}permit${suffix} ${libdir}/permitscan ${WORK}/front.bmp ${WORK}/back.bmp)
  expect("${output}" "PermitScan 0, anchor 2" "permit (${build})")
  expect("${output}" "${document}" "permit (${build})")
  run(output ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir}
             SDTAPI_SIM_CONFIG=${root}/share/cardscan/sdtapi-samples/resident.ini ${on_target}
             ${prefix}chip${suffix} ${WORK})
  expect("${output}" "identity number 310115198511200026" "chip (${build})")
  run(output ${with_libraries} ${prefix}mrz${suffix} ${taiwan_lines})
  expect("${output}" "CT valid, document number 01234567, surname GUO" "mrz (${build})")
  message(STATUS "${build}: crop, glyph, permit, chip and mrz read")
endforeach()
