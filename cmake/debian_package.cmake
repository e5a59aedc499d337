# The Debian package (cpack -G DEB) of what cmake/install.cmake installs, with the copyright file
# and the changelog that Debian asks of every package.
set(CPACK_PACKAGE_NAME systemcal)
set(CPACK_PACKAGE_VENDOR "The Systemcal team")
set(CPACK_PACKAGE_CONTACT "The Systemcal team <systemcal-team@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants lines of at most 80 characters; a line of "." separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [=[
Walks the user through a two-point (offset and gain) system calibration
of a TR-340 or TR-360 analog-input board together with its sensor and
screw-terminal accessory, and writes the correction table as a
calibration file for the user's own programs to load into the board.
.
Without a board library on the system it runs against a simulated bench
of boards, which korvex-bench sets up.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Its dependencies come from dpkg-shlibdeps, which must also find our private libkorvex.so:
# CPack runs it from the package's staging root, so the folder is given relative to that root.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows are laid out for a face of Liberation Sans's metrics (ui/framework.cpp), which no
# library pulls in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    .${CPACK_PACKAGING_INSTALL_PREFIX}/${SYSTEMCAL_SIMULATOR_DIR})
set(CPACK_GENERATOR DEB)
include(CPack)

set(SYSTEMCAL_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

# The copyright file, in Debian's machine-readable format, holds the notice and the licence text
# of LICENSE; Debian names that licence Expat.
set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
file(READ ${license_file} license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(Permission is hereby granted.*)$")
  message(FATAL_ERROR "${license_file}: no copyright line followed by the MIT licence text")
endif()
set(SYSTEMCAL_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
# Each line indented by one space, an empty line written as " ."
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " SYSTEMCAL_LICENSE_TEXT " ${license_text}")
configure_file(${PROJECT_SOURCE_DIR}/data/debian/copyright.in
               ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${SYSTEMCAL_PACKAGE_DOC_DIR}
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})

# The changelog is kept by hand in Debian's format; the package test holds its newest entry to
# the version being built.
systemcal_install_gzipped(${PROJECT_SOURCE_DIR}/data/debian/changelog
                          ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                          ${SYSTEMCAL_PACKAGE_DOC_DIR})

# Lintian's remarks that do not apply to a package outside the Debian archive, each with why.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME}
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
