# The Debian package (cpack -G DEB) of what cmake/install.cmake installs.
#
# Its dependencies come from dpkg-shlibdeps, which must also find our private libkorvex.so:
# CPack runs it from the package's staging root, so the folder is given relative to that root.
set(CPACK_PACKAGE_NAME systemcal)
set(CPACK_PACKAGE_VENDOR "The Systemcal team")
set(CPACK_PACKAGE_CONTACT "The Systemcal team <systemcal-team@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [=[
Walks the user through a two-point system calibration of a TR-340 or TR-360 analog-input
board with its sensor and accessory, and writes the correction table as a calibration file.
Without a board library on the system it runs against a simulated bench of boards.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    .${CPACK_PACKAGING_INSTALL_PREFIX}/${SYSTEMCAL_SIMULATOR_DIR})
set(CPACK_GENERATOR DEB)
include(CPack)
