# Installing the utility as a desktop application, and its Debian package (cpack -G DEB).
#
# The board library is chosen at each start, in this order: one named by LD_LIBRARY_PATH, one
# in the system's library directories, and only then our simulated libkorvex.so. No RUNPATH can
# give that order (a RUNPATH is searched before the system's directories), so bin/systemcal is a
# launcher that asks the dynamic loader whether it finds a board library, adds the folder of our
# simulated one to the end of LD_LIBRARY_PATH when it does not, and starts the program kept in
# the utility's private folder.
include(GNUInstallDirs)

set(SYSTEMCAL_APP_ID org.example.systemcal)
set(SYSTEMCAL_INSTALL_COMPONENT systemcal)

find_program(SYSTEMCAL_GZIP gzip REQUIRED)
# Installs SOURCE into DESTINATION compressed as Debian wants it (gzip -9n: the best compression,
# no file name or time stamp inside), made at build time as OUTPUT, whose name it keeps.
function(systemcal_install_gzipped source output destination)
  cmake_path(GET output PARENT_PATH output_dir)
  file(MAKE_DIRECTORY ${output_dir})
  add_custom_command(OUTPUT ${output}
                     COMMAND ${SYSTEMCAL_GZIP} -9n --stdout ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  cmake_path(GET output FILENAME name)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(systemcal_gzip_${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
endfunction()

# Installs the section 1 manual page of PROGRAM: data/man/PROGRAM.1, a man(7) page in which the
# build fills in @PROJECT_VERSION@ and the install folders (@SYSTEMCAL_PRIVATE_DIR@ and the
# like). With HELP, PROGRAM is the target of a program whose --help lists its options and
# commands, and a test holds the tags of the page's OPTIONS and COMMANDS sections to that list.
function(systemcal_add_manual_page program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "HELP" "" "")
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/data/man/${program}.1 ${page} @ONLY)
  systemcal_install_gzipped(${page} ${page}.gz ${CMAKE_INSTALL_MANDIR}/man1)
  set_property(GLOBAL APPEND PROPERTY SYSTEMCAL_MANUAL_PAGES ${program})
  if(arg_HELP)
    set_property(GLOBAL APPEND PROPERTY SYSTEMCAL_MANUAL_PAGES_WITH_HELP ${program})
  endif()
endfunction()

# The program, out of the loader's default search path, and inside that folder one that holds
# our simulated board library alone: LD_LIBRARY_PATH then brings in nothing else. (It also keeps
# CPack from writing ldconfig maintainer scripts, which it does for a library directly in a
# folder of /usr/lib, as for a multiarch one.)
set(SYSTEMCAL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/systemcal)
set(SYSTEMCAL_SIMULATOR_DIR ${SYSTEMCAL_PRIVATE_DIR}/simulator)
# Finish's recording module (history/recording_table.h), which the program opens from its own
# folder when Finish records; in a folder of its own, which nothing adds to LD_LIBRARY_PATH.
set(SYSTEMCAL_RECORDING_DIR ${SYSTEMCAL_PRIVATE_DIR}/history)

# No RUNPATH in the installed program: the launcher alone decides where our library is found.
set_target_properties(systemcal korvex-bench systemcal-inspect systemcal-history history_recording
                      PROPERTIES INSTALL_RPATH "")

foreach(dir PRIVATE_DIR SIMULATOR_DIR)
  cmake_path(ABSOLUTE_PATH SYSTEMCAL_${dir} BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
             OUTPUT_VARIABLE full_dir)
  file(RELATIVE_PATH SYSTEMCAL_LAUNCHER_TO_${dir} ${CMAKE_INSTALL_FULL_BINDIR} ${full_dir})
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/systemcal-launcher.sh.in
               ${PROJECT_BINARY_DIR}/launcher/systemcal @ONLY)

# Finish starts systemcal-history sync from the wizard's private folder: the tool installed in
# bin/, found relative to the wizard wherever the tree is installed.
cmake_path(ABSOLUTE_PATH SYSTEMCAL_PRIVATE_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE full_private_dir)
file(RELATIVE_PATH wizard_to_bin ${full_private_dir} ${CMAKE_INSTALL_FULL_BINDIR})
set_property(SOURCE ${PROJECT_SOURCE_DIR}/ui/lab_sync.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/ui
             APPEND PROPERTY
             COMPILE_DEFINITIONS "SYSTEMCAL_HISTORY_FROM_WIZARD=\"${wizard_to_bin}/systemcal-history\"")

cmake_path(ABSOLUTE_PATH SYSTEMCAL_RECORDING_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE full_recording_dir)
file(RELATIVE_PATH wizard_to_recording ${full_private_dir} ${full_recording_dir})
set(SYSTEMCAL_RECORDING_MODULE_FROM_WIZARD
    ${wizard_to_recording}/$<TARGET_FILE_NAME:history_recording>)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/ui/history_recording.cpp
             DIRECTORY ${PROJECT_SOURCE_DIR}/ui APPEND PROPERTY COMPILE_DEFINITIONS
             "SYSTEMCAL_RECORDING_MODULE_FROM_WIZARD=\"${SYSTEMCAL_RECORDING_MODULE_FROM_WIZARD}\"")

install(PROGRAMS ${PROJECT_BINARY_DIR}/launcher/systemcal
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS korvex-bench systemcal-inspect systemcal-history
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS systemcal
        RUNTIME DESTINATION ${SYSTEMCAL_PRIVATE_DIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS korvex
        LIBRARY DESTINATION ${SYSTEMCAL_SIMULATOR_DIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS history_recording
        LIBRARY DESTINATION ${SYSTEMCAL_RECORDING_DIR} COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})

# Every installed program has a manual page.
systemcal_add_manual_page(systemcal)
systemcal_add_manual_page(korvex-bench HELP)
systemcal_add_manual_page(systemcal-inspect HELP)
systemcal_add_manual_page(systemcal-history HELP)

install(FILES ${PROJECT_SOURCE_DIR}/data/${SYSTEMCAL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/data/${SYSTEMCAL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/data/${SYSTEMCAL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})

# The systemd user timer that sends what waits to the lab, hourly and shortly after login, for
# every user who enables it (systemctl --user enable --now systemcal-sync.timer). Its service
# names the tool where it is installed, which is known only then (--prefix, or the package's
# /usr), so both are installed by this code: into lib/systemd/user under /usr and /usr/local,
# where systemd looks for a system's user units, and into share/systemd/user under any other
# prefix, such as ~/.local, where it looks for a user's own ($XDG_DATA_HOME/systemd/user).
install(CODE "
  set(SYSTEMCAL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(${PROJECT_SOURCE_DIR}/data/systemd/systemcal-sync.service.in
                 ${PROJECT_BINARY_DIR}/systemd/systemcal-sync.service @ONLY)
  set(units share/systemd/user)
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
    set(units lib/systemd/user)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${units}\" TYPE FILE
       FILES ${PROJECT_BINARY_DIR}/systemd/systemcal-sync.service
             ${PROJECT_SOURCE_DIR}/data/systemd/systemcal-sync.timer)"
        COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
set(SYSTEMCAL_USER_UNIT_DIR lib/systemd/user)  # as the package installs them

include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
