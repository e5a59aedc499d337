# Installing the utility as a desktop application, and its Debian package (cpack -G DEB).
#
# The board library is chosen at each start, in this order: one named by LD_LIBRARY_PATH, one
# in the system's library directories, and only then our simulated libkorvex.so. No RUNPATH can
# give that order (a RUNPATH is searched before the system's directories), so bin/systemcal is a
# launcher that asks the dynamic loader whether it finds a board library, adds our private folder
# to the end of LD_LIBRARY_PATH when it does not, and starts the program kept in that folder.
include(GNUInstallDirs)

set(SYSTEMCAL_APP_ID org.example.systemcal)
set(SYSTEMCAL_INSTALL_COMPONENT systemcal)
# The program and our simulated board library, out of the loader's default search path.
set(SYSTEMCAL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/systemcal)

# No RUNPATH in the installed program: the launcher alone decides where our library is found.
set_target_properties(systemcal korvex-bench PROPERTIES INSTALL_RPATH "")

file(RELATIVE_PATH SYSTEMCAL_LAUNCHER_TO_PRIVATE_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/systemcal)
configure_file(${CMAKE_CURRENT_LIST_DIR}/systemcal-launcher.sh.in
               ${PROJECT_BINARY_DIR}/launcher/systemcal @ONLY)

install(PROGRAMS ${PROJECT_BINARY_DIR}/launcher/systemcal
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS korvex-bench
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS systemcal
        RUNTIME DESTINATION ${SYSTEMCAL_PRIVATE_DIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS korvex
        LIBRARY DESTINATION ${SYSTEMCAL_PRIVATE_DIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})

install(FILES ${PROJECT_SOURCE_DIR}/data/${SYSTEMCAL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/data/${SYSTEMCAL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/data/${SYSTEMCAL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})

# The Debian package. Its dependencies come from dpkg-shlibdeps, which must also find our private
# libkorvex.so: CPack runs it from the package's staging root, so the folder is given relative
# to that root.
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
    .${CPACK_PACKAGING_INSTALL_PREFIX}/${SYSTEMCAL_PRIVATE_DIR})
set(CPACK_GENERATOR DEB)
include(CPack)
