# Installing on Windows: the programs and our libraries into one folder (bin), our simulated
# KORVEX.dll into a folder of its own (simulator), so that a board maker's KORVEX.dll beside the
# programs is the one found first.
set(SYSTEMCAL_INSTALL_COMPONENT systemcal)
foreach(program systemcal systemcal-history systemcal-inspect systemcal-walkthrough korvex-bench)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
  endif()
endforeach()
install(TARGETS korvex_sim RUNTIME DESTINATION bin COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
install(TARGETS korvex RUNTIME DESTINATION simulator COMPONENT ${SYSTEMCAL_INSTALL_COMPONENT})
