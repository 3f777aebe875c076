# Every program and DLL of the Windows build carries a VERSIONINFO resource: the project's version,
# its file name and what it is, as Explorer's properties and installers show them. Called once all
# targets are known (cmake_language DEFER at the end of the top-level CMakeLists.txt).

# What the delivered files are; others (tests, tools) are named after their target.
set(CARDSCAN_FILE_DESCRIPTIONS
  CardTrim "Crops a scanned card image to the card"
  GlyphSort "Recognises printed characters against a trained dictionary"
  PermitScan "Reads the printed fields of the travel permits"
  QF305DLL "Reads the chip of identity cards through a reader module"
  MrzRead "Interprets machine-readable lines into fields"
  KV27DLL "Scanner simulator (a stand-in for the scanner SDK)"
  sdtapi "Reader module simulator"
  WltRS "Photo decoder stand-in"
  TraceSink "Log sink stand-in"
  QrPeek "QR decoder stand-in"
  cardscan_service "Card service for browser counter applications"
  KV27DLLDemo_VC "The card scanner's demo program")

function(cardscan_collect_targets folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    cardscan_collect_targets(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(cardscan_add_version_resources)
  cardscan_collect_targets(${PROJECT_SOURCE_DIR} targets)
  string(REPLACE "." "," CARDSCAN_RC_VERSION "${PROJECT_VERSION}")
  set(CARDSCAN_RC_VERSION "${CARDSCAN_RC_VERSION},0")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(CARDSCAN_RC_TYPE VFT_APP)
      set(CARDSCAN_RC_FILE ${name}.exe)
    else()
      set(CARDSCAN_RC_TYPE VFT_DLL)
      set(CARDSCAN_RC_FILE ${name}.dll)
    endif()
    list(FIND CARDSCAN_FILE_DESCRIPTIONS ${target} at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET CARDSCAN_FILE_DESCRIPTIONS ${at} CARDSCAN_RC_DESCRIPTION)
    else()
      set(CARDSCAN_RC_DESCRIPTION ${name})
    endif()
    set(CARDSCAN_RC_NAME ${name})
    set(rc ${CMAKE_BINARY_DIR}/version-info/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  endforeach()
endfunction()
