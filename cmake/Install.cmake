# Install rules: where each installed file goes, and the links that keep the run-time loading
# rules working once the files are spread over the GNU install folders.
#
#   <libdir>/libCardTrim.so.1, libGlyphSort.so.1, libPermitScan.so.1,  the libraries
#            libMrzRead.so.1
#   <libdir>/libQF305DLL.so.1 -> qf305/libQF305DLL.so.1                the chip reader lives in a
#   <libdir>/qf305/           the chip reader, the libraries it loads   folder of its own, since it
#                             and its config.ini                        loads its neighbours from there
#   <libdir>/permitscan/      the folder a host passes to InitPermitScan: libGlyphSort.so and
#                             SegRecog.dat (links), libQrPeek.so
#   <libdir>/kv27/            the scanner simulator and links to what it loads
#   <datadir>/cardscan/       SegRecog.dat and card-design.json (architecture-independent)
#   <includedir>/cardscan/    the C headers
#   <libdir>/pkgconfig/, <libdir>/cmake/CardScan/   pkg-config files and the CMake package
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CARDSCAN_SOVERSION 1)
set(CARDSCAN_INCLUDE_SUBDIR cardscan)
set(CARDSCAN_DATA_DIR ${CMAKE_INSTALL_DATADIR}/cardscan)
set(CARDSCAN_CHIPREADER_DIR ${CMAKE_INSTALL_LIBDIR}/qf305)
set(CARDSCAN_PERMIT_DIR ${CMAKE_INSTALL_LIBDIR}/permitscan)
set(CARDSCAN_SIMULATOR_DIR ${CMAKE_INSTALL_LIBDIR}/kv27)
set(CARDSCAN_LINKS_DIR ${CMAKE_BINARY_DIR}/install-links)

# The relative path from one install folder to another, so that links and the tools' search
# paths hold wherever the tree is installed (the prefix only moves both ends).
function(cardscan_relative_path out from to)
  file(RELATIVE_PATH relative /prefix/${from} /prefix/${to})
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

# Installs a relative symbolic link DIR/NAME -> TARGET (TARGET relative to DIR).
function(cardscan_install_link dir name target component)
  string(MAKE_C_IDENTIFIER "${dir}" stage)
  set(staged ${CARDSCAN_LINKS_DIR}/${stage}/${name})
  get_filename_component(stage_dir ${staged} DIRECTORY)
  file(MAKE_DIRECTORY ${stage_dir})
  cmake_path(SET target NORMALIZE ${target})
  file(CREATE_LINK ${target} ${staged} SYMBOLIC)
  install(FILES ${staged} DESTINATION ${dir} COMPONENT ${component})
endfunction()

# A deliverable library: versioned, its header in the project's include folder, a pkg-config
# file, and a target of the CMake package.
#   cardscan_install_library(TARGET PACKAGE pkg-config-name COMPONENT comp HEADER file
#                            DESCRIPTION text [DESTINATION libdir-or-private-folder])
function(cardscan_install_library target)
  if(WIN32)
    return() # scripts/package --windows gathers the Windows files
  endif()
  cmake_parse_arguments(ARG "" "PACKAGE;COMPONENT;HEADER;DESCRIPTION;DESTINATION" "" ${ARGN})
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${CARDSCAN_SOVERSION})
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${CARDSCAN_INCLUDE_SUBDIR}>)
  install(TARGETS ${target} EXPORT CardScanTargets
          LIBRARY DESTINATION ${ARG_DESTINATION} COMPONENT ${ARG_COMPONENT} NAMELINK_SKIP)
  install(FILES ${ARG_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${CARDSCAN_INCLUDE_SUBDIR} COMPONENT dev)

  get_target_property(base ${target} OUTPUT_NAME)
  if(NOT base)
    set(base ${target})
  endif()
  set(soname lib${base}.so.${CARDSCAN_SOVERSION})
  if(NOT ARG_DESTINATION STREQUAL CMAKE_INSTALL_LIBDIR)
    # The dynamic linker finds the library under its SONAME in libdir; the file itself stays in its
    # own folder, which is the folder the library resolves as its own.
    cardscan_relative_path(into ${CMAKE_INSTALL_LIBDIR} ${ARG_DESTINATION})
    cardscan_install_link(${CMAKE_INSTALL_LIBDIR} ${soname} ${into}/${soname} ${ARG_COMPONENT})
  endif()
  # The development link for -l<name>.
  cardscan_install_link(${CMAKE_INSTALL_LIBDIR} lib${base}.so ${soname} dev)

  set(PC_NAME ${ARG_PACKAGE})
  set(PC_DESCRIPTION ${ARG_DESCRIPTION})
  set(PC_LIBRARY ${base})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/cardscan-library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${ARG_PACKAGE}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${ARG_PACKAGE}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()

# The CMake package: find_package(CardScan) gives CardScan::CardTrim, CardScan::GlyphSort,
# CardScan::PermitScan, CardScan::QF305DLL and CardScan::MrzRead, each with its include folder.
function(cardscan_install_package)
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/CardScan)
  install(EXPORT CardScanTargets NAMESPACE CardScan:: DESTINATION ${dir} COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CardScanConfig.cmake.in
    ${CMAKE_BINARY_DIR}/CardScanConfig.cmake INSTALL_DESTINATION ${dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/CardScanConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/CardScanConfig.cmake ${CMAKE_BINARY_DIR}/CardScanConfigVersion.cmake
          DESTINATION ${dir} COMPONENT dev)
endfunction()

# A command-line tool with its manual page, written in scdoc's source form beside the tool and
# turned into a compressed page by the build.
#   cardscan_install_tool(TARGET MANUAL name.1.scd [COMPONENT component, default tools])
find_program(CARDSCAN_SCDOC scdoc REQUIRED)
find_program(CARDSCAN_GZIP gzip REQUIRED)
# Pages are dated by the last commit (when there is one), so a rebuild gives the same bytes.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                OUTPUT_VARIABLE CARDSCAN_SOURCE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT CARDSCAN_SOURCE_DATE MATCHES "^[0-9]+$")
  string(TIMESTAMP CARDSCAN_SOURCE_DATE "%s")
endif()
function(cardscan_install_tool target)
  cmake_parse_arguments(ARG "" "MANUAL;COMPONENT" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT tools)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
  get_filename_component(page ${ARG_MANUAL} NAME_WLE)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MANUAL})
  set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CARDSCAN_SOURCE_DATE}
            sh -c "\"$1\" < \"$2\" | \"$3\" -9n > \"$4\"" manual ${CARDSCAN_SCDOC} ${source} ${CARDSCAN_GZIP} ${output}
    DEPENDS ${source}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(${target}_manual ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${ARG_COMPONENT})
endfunction()
