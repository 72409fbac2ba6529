# Warnings as errors on our own targets (not on GoogleTest).
function(vexa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow
                                           $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
endfunction()

# Deliverables: C++ standard library only, no exceptions thrown, and no
# STB_GNU_UNIQUE symbols, so that a host can unload and load them again.
function(vexa_deliverable target)
  vexa_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions
                                           $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>
                                           -fvisibility=hidden -fvisibility-inlines-hidden)
  # Every platform function must stay an undefined symbol, resolved at load
  # time: never bind a reference locally.
  # (clang leaves the sanitizer runtime to the program that loads the
  # library, so not in its sanitizer and fuzz trees.)
  if(NOT VEXA_FUZZ AND NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES
                                                                       "-fsanitize"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
