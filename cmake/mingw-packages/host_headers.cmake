# A header-only library of the build machine, offered to the Windows build:
# its headers are linked into a folder of the build tree that holds nothing
# else, and an imported target names that folder.
function(vexa_host_headers target subdir)
  if(TARGET ${target})
    return()
  endif()
  set(root ${CMAKE_BINARY_DIR}/host-headers/${subdir})
  if(NOT EXISTS ${root}/${subdir})
    if(NOT EXISTS /usr/include/${subdir})
      message(FATAL_ERROR "/usr/include/${subdir} not found")
    endif()
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK /usr/include/${subdir} ${root}/${subdir} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()
