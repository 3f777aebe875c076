# Debian packages, one per install component: the libraries (named after their SONAMEs), their
# architecture-independent data, one development package, the tools and the simulators. The demo
# program is not packaged here: scripts/package archives its program folder.
set(CARDSCAN_DEB_COMPONENTS cardtrim glyphsort permitscan chipreader mrzread data dev tools simulators service)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cardscan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "CardScan developers")
set(CPACK_PACKAGE_CONTACT "CardScan developers <cardscan@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${CARDSCAN_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's toolchain file names the packages' architecture (CPack would ask the host's dpkg).
if(CARDSCAN_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CARDSCAN_DEBIAN_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://cardscan.example.org/")
# Outside libraries (libc, libstdc++, libpng, ZXing, ...) come from dpkg-shlibdeps; our own
# libraries are found in the build's bin folder and named below with their exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(exact "(= ${PROJECT_VERSION}-1)")
# The faces the card design names (the synthesiser and the simulator draw with them).
set(design_fonts "fonts-noto-cjk, fonts-ocr-b, fonts-dejavu-core")
# name section depends description
set(deb_cardtrim libcardtrim1 libs ""
    "crops scanned identity-card images to the card\nCardTrim finds a scanned card's edges with a line-segment detector and crops\nthe scan, in place, to the card.")
set(deb_glyphsort libglyphsort1 libs "cardscan-data ${exact}"
    "classifies printed characters against a trained dictionary\nGlyphSort recognises one printed character from a small black-and-white\nimage against the SegRecog.dat dictionary, installed in /usr/share/cardscan.")
set(deb_permitscan libpermitscan1 libs "libglyphsort1 ${exact}, cardscan-data ${exact}"
    "reads travel permits from scans of their two sides\nPermitScan reads the printed fields and QR codes of the Taiwan residents'\ntravel permit and of the Hong Kong and Macau travel permit. Hosts pass\n/usr/lib/<triplet>/permitscan to InitPermitScan: it holds the classifier,\nthe QR decoder and the dictionary.")
set(deb_chipreader libqf305dll1 libs ""
    "reads the chip of Chinese identity cards\nQF305DLL reads the identity cards' chips (resident, foreign permanent resident\nand residence permit cards) through a reader module, with its logging library\nand photo decoder, all loaded from /usr/lib/<triplet>/qf305.")
set(deb_mrzread libmrzread1 libs ""
    "interprets machine-readable lines of travel documents\nMrzRead interprets the machine-readable lines of the Taiwan residents' and the\nHong Kong and Macau travel permits and of ICAO 9303 passports, identity cards\nand visas (TD1, TD2, TD3, MRV-A, MRV-B) into the holder's fields, verifies\ntheir check digits and mends look-alike characters by position.")
set(deb_data cardscan-data misc ""
    "card scanner data: character dictionary and card design\nThe character dictionary SegRecog.dat of the classifier and the permit reader,\nand the card design that the card synthesiser and the scanner simulator draw.")
set(deb_dev libcardscan-dev libdevel
    "libcardtrim1 ${exact}, libglyphsort1 ${exact}, libpermitscan1 ${exact}, libqf305dll1 ${exact}, libmrzread1 ${exact}"
    "card scanner libraries: development files\nThe C headers, pkg-config files (cardtrim, glyphsort, permitscan, qf305dll,\nmrzread) and the CMake package CardScan (find_package(CardScan)) of the card\nscanner libraries.")
set(deb_tools cardscan-tools utils
    "libcardtrim1 ${exact}, libglyphsort1 ${exact}, libpermitscan1 ${exact}, libqf305dll1 ${exact}, libmrzread1 ${exact}, cardscan-data ${exact}, ${design_fonts}"
    "card scanner command-line tools\ncardtrim, lsd, glyphsort, permitscan, mrz-read, idcard-read, cardsynth and\nkv27firmware: the libraries on image files and cards from the command line.")
set(deb_simulators cardscan-simulators misc
    "libcardtrim1 ${exact}, libglyphsort1 ${exact}, libpermitscan1 ${exact}, libqf305dll1 ${exact}, cardscan-data ${exact}, ${design_fonts}"
    "simulated card scanner and chip-card reader\nA virtual card scanner behind the scanner SDK's entry points\n(/usr/lib/<triplet>/kv27/libKV27DLL.so) and a virtual reader module for the\nchip reader (/usr/lib/<triplet>/qf305/libsdtapi.so) with sample cards. A real\ndevice's library takes their place.")

set(deb_service cardscan-service net "libqf305dll1 ${exact}, libmrzread1 ${exact}"
    "local card service for browser counter applications\ncardscan-service lets web pages that its settings allow scan identity cards and\nread their chips over HTTP and WebSocket on the loopback interface. It runs\nas a systemd user unit (systemctl --user enable --now cardscan-service). Its\ndefault settings are in /usr/share/cardscan-service/cardscan-service.ini, its
JavaScript client for web pages in /usr/share/cardscan-service/web/.")

foreach(component IN LISTS CARDSCAN_DEB_COMPONENTS)
  string(TOUPPER ${component} upper)
  list(GET deb_${component} 0 package)
  list(GET deb_${component} 1 section)
  list(GET deb_${component} 2 depends)
  list(GET deb_${component} 3 description)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  if(depends)
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS ${depends})
  endif()
  string(REPLACE "\\n" "\n" description "${description}")
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${description}")
  # Every package carries the copyright file and a changelog in its documentation folder.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
# The packages with a library in libdir refresh the dynamic linker's cache through its trigger
# (the chip reader's file is in its own folder, outside the cache).
foreach(upper CARDTRIM GLYPHSORT PERMITSCAN MRZREAD)
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
endforeach()
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_CHIPREADER_PACKAGE_RECOMMENDS cardscan-simulators)
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS cardscan-simulators)
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS cardscan-simulators)

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(packaging_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)

include(CPack)
