# The numbers the system promises, from fixed inputs, as one text: drawn card sides and scans
# (SHA-256 of their pixels and of their ground truth), the line segments found in each scan, the
# crop of each scan, the fields read from permit scans, the training's captured renders, and the
# classifier's three best classes with their distances for every character of the OCR-B alphabet.
# The text is compared with the one committed from an x86-64 build: any processor and compiler
# must give the same, bit for bit.
#   cmake -DBIN=folder -DWORK=folder -DEXPECTED=file [-DEMULATOR=command] -P SameNumbers.cmake
# With -DUPDATE=ON the expected file is written instead (on x86-64 only).

separate_arguments(on_target UNIX_COMMAND "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(report "")

function(note text)
  set(report "${report}${text}\n" PARENT_SCOPE)
endfunction()

# Runs one of the tools (through the emulator of a cross build); its standard output in `out`.
function(tool out name)
  execute_process(COMMAND ${on_target} ${BIN}/${name} ${ARGN} RESULT_VARIABLE code
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${name} ${ARGN}\n exited with ${code}:\n${output}${errors}")
  endif()
  string(REPLACE "${WORK}/" "" output "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

function(sum out file)
  file(SHA256 ${file} digest)
  set(${out} ${digest} PARENT_SCOPE)
endfunction()

# ---- Drawn sides, with their sample values ----
set(sides tw-front tw-back hk-front hk-back id-front id-back)
foreach(side IN LISTS sides)
  tool(ignored cardsynth --side ${side} --sample -o ${WORK}/${side}.bmp)
  sum(pixels ${WORK}/${side}.bmp)
  note("side ${side}: ${pixels}")
endforeach()

# ---- Scans: every side at each resolution, turned, with noise and blur; their segments and crop ----
set(scans
  "tw-front 300 0 11" "tw-back 300 0 11" "hk-front 200 1.5 12" "hk-back 200 -1.5 12"
  "id-front 150 -2.5 13" "id-back 100 0.8 14" "id-front 300 3.5 15")
set(index 0)
foreach(scan IN LISTS scans)
  separate_arguments(scan)
  list(GET scan 0 side)
  list(GET scan 1 dpi)
  list(GET scan 2 skew)
  list(GET scan 3 seed)
  math(EXPR index "${index} + 1")
  set(name scan${index}-${side}-${dpi})
  tool(ignored cardsynth --side ${side} --seed ${seed} --scan ${dpi} --skew ${skew} --noise 3 --blur 0.4
       -o ${WORK}/${name}.bmp)
  sum(pixels ${WORK}/${name}.bmp)
  sum(truth ${WORK}/${name}.json)
  note("${name}: pixels ${pixels}, truth ${truth}")
  tool(segments lsd ${WORK}/${name}.bmp)
  file(WRITE ${WORK}/${name}.segments.txt "${segments}")
  string(REGEX MATCHALL "\n" lines "${segments}")
  list(LENGTH lines count)
  sum(listed ${WORK}/${name}.segments.txt)
  note("${name}: ${count} segments ${listed}")
  tool(crop cardtrim --dpi ${dpi} ${WORK}/${name}.bmp ${WORK}/${name}-card.bmp)
  sum(card ${WORK}/${name}-card.bmp)
  note("${crop}${name}-card: ${card}")
endforeach()

# ---- Permit fields, from raw 300 dpi scans cropped first ----
foreach(permit "tw 21" "hk 22" "tw 23" "hk 24")
  separate_arguments(permit)
  list(GET permit 0 kind)
  list(GET permit 1 seed)
  foreach(face front back)
    tool(ignored cardsynth --side ${kind}-${face} --seed ${seed} --scan 300 --noise 3
         -o ${WORK}/${kind}${seed}-${face}.bmp)
  endforeach()
  tool(fields permitscan --json --crop 300 ${WORK}/${kind}${seed}-front.bmp ${WORK}/${kind}${seed}-back.bmp)
  note("permit ${kind} seed ${seed}:\n${fields}")
endforeach()

# ---- The classifier: every character of the OCR-B alphabet as a 300 dpi scan draws it ----
file(MAKE_DIRECTORY ${WORK}/glyphs)
tool(ignored glyphtrain --draw ${WORK}/glyphs "0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
# and printed and captured in every way the training draws them
tool(ignored glyphtrain --sheet ${WORK}/captured.png "0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ")
sum(captured ${WORK}/captured.png)
note("captured renders: ${captured}")
file(GLOB glyphs ${WORK}/glyphs/*.pgm)
list(SORT glyphs)
tool(choices glyphsort --dictionary ${BIN} --top 3 ${glyphs})
note("${choices}")

file(WRITE ${WORK}/numbers.txt "${report}")
if(UPDATE)
  file(WRITE ${EXPECTED} "${report}")
  message(STATUS "written: ${EXPECTED}")
  return()
endif()
file(READ ${EXPECTED} expected)
if(NOT report STREQUAL expected)
  execute_process(COMMAND diff -u ${EXPECTED} ${WORK}/numbers.txt OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "not the numbers of the x86-64 build (the files are in ${WORK}):\n${difference}")
endif()
message(STATUS "the same numbers as the x86-64 build")
