# systemcal_headers(<target> [PUBLIC <header>...] [PRIVATE <header>...])
#
# Each target publishes only its own headers, never the repository's root. The headers named
# here (or matched, as by *.h), files of the current source folder, are linked under that folder's path into a folder
# of the build tree that becomes the target's include directory: the PUBLIC ones for the target
# and whatever links it (INTERFACE for a target without sources), the PRIVATE ones for the
# target's own sources only. Every include keeps its spelling, "calib/cal_file.h" or
# "simulator/control.h", and a header of a target that is not linked is simply not found.
function(systemcal_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "systemcal_headers(${target}): say PUBLIC or PRIVATE before the headers")
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  foreach(scope PUBLIC PRIVATE)
    if(NOT arg_${scope})
      continue()
    endif()
    set(root ${CMAKE_CURRENT_BINARY_DIR}/headers/${target}/${scope})
    # Made afresh, so that a header taken off the list is no longer found.
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(pattern IN LISTS arg_${scope})
      # A pattern such as *.h publishes every header of the folder, new ones included.
      file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${pattern})
      if(NOT headers)
        message(FATAL_ERROR "systemcal_headers(${target}): no ${folder}/${pattern}")
      endif()
      foreach(header IN LISTS headers)
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header}
             SYMBOLIC)
      endforeach()
    endforeach()
    set(keyword ${scope})
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(keyword INTERFACE)
    endif()
    target_include_directories(${target} ${keyword} ${root})
  endforeach()
endfunction()
