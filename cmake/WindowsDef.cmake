# Writes a DLL's module-definition file before it is linked, from its compiled objects: each
# export under the name its objects define. A 32-bit __stdcall function is defined as "Name@N"
# (N bytes of arguments); listed so, and linked with --kill-at, the DLL exports the plain "Name"
# while the import library still resolves the callers' "Name@N" to it.
#   cmake -DNM=... -DLIBRARY=CardTrim.dll -DOUTPUT=CardTrim.def -DEXPORTS=a,b [-DORDINALS=ON]
#         -DOBJECTS=x.obj,y.obj -P WindowsDef.cmake
string(REPLACE "," ";" objects "${OBJECTS}")
string(REPLACE "," ";" exports "${EXPORTS}")
execute_process(COMMAND ${NM} --defined-only ${objects} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${objects}")
endif()
set(lines "LIBRARY ${LIBRARY}" "EXPORTS")
set(ordinal 0)
foreach(export IN LISTS exports)
  math(EXPR ordinal "${ordinal} + 1")
  set(name ${export})
  if(listing MATCHES " T _?${export}(@[0-9]+)\n")
    set(name ${export}${CMAKE_MATCH_1})
  endif()
  if(ORDINALS)
    string(APPEND name " @${ordinal}")
  endif()
  list(APPEND lines "  ${name}")
endforeach()
list(JOIN lines "\n" text)
set(text "${text}\n")
# Rewritten only when it changes, so that an unchanged DLL is not linked again.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} before)
endif()
if(NOT "${before}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
