# Unity builds for the simulator, the tools and the test programs: their
# sources share the heavy headers (JSON, GoogleTest), which
# a unity batch parses once. The deliverables keep one object per source.
# -DVEXA_UNITY_BUILD=OFF builds every source on its own (to catch a missing
# include).
option(VEXA_UNITY_BUILD "Unity builds of the simulator, tools and tests" ON)

# vexa_unity(target [batch]): `batch` sources per unity source (0: all).
function(vexa_unity target)
  if(NOT VEXA_UNITY_BUILD)
    return()
  endif()
  set(batch 0)
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
endfunction()

# Extra compile options, after the tree's flags, of the test programs
# (VEXA_TEST_PROGRAM_OPTIONS) and of the tools' own sources
# (VEXA_TOOL_OPTIONS). The presets build the test programs at -O0 (heavy to
# compile: GoogleTest, JSON; light to run), the tools' sources at -O0 in the
# sanitizer and Windows trees and at -O1 in the plain ones; the deliverables
# that the tests drive keep the tree's optimization.
set(VEXA_TEST_PROGRAM_OPTIONS "" CACHE STRING "Compile options of the test programs")
set(VEXA_TOOL_OPTIONS "" CACHE STRING "Compile options of the tools' own sources")
# The simulated board and the stand-in libraries (VEXA_SIMULATOR_OPTIONS):
# they drive the deliverables in the tests and are not delivered themselves.
set(VEXA_SIMULATOR_OPTIONS "" CACHE STRING "Compile options of the simulator and the stand-ins")
# Debug information of what is not delivered (VEXA_HELPER_DEBUG_OPTIONS, after
# the options above): the simulator, the stand-ins, the tools and the test
# programs. The plain presets give -g0 (line tables cost the -O0 test
# programs up to a sixth of their compile time); the deliverables keep the
# tree's line tables. Empty: the tree's own debug flags for everything.
set(VEXA_HELPER_DEBUG_OPTIONS "" CACHE STRING
    "Debug options of the simulator, stand-ins, tools and test programs")

# The test programs of the GCC trees on Linux are compiled by clang when it
# is installed (VEXA_TEST_PROGRAM_COMPILER; empty: the tree's own compiler):
# at -O0 it compiles their GoogleTest and JSON code in about half GCC's time.
# What they test, the deliverables, the simulator and the tools, stays
# GCC's; both compilers' objects link against the same libstdc++.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
  find_program(VEXA_CLANGXX NAMES clang++)
  set(clang_default "")
  if(VEXA_CLANGXX)
    set(clang_default "${VEXA_CLANGXX}")
  endif()
  set(VEXA_TEST_PROGRAM_COMPILER "${clang_default}" CACHE FILEPATH
      "Compiler of the test programs (empty: the tree's own)")
endif()

function(vexa_test_program target)
  target_compile_options(${target} PRIVATE ${VEXA_TEST_PROGRAM_OPTIONS} ${VEXA_HELPER_DEBUG_OPTIONS})
  if(VEXA_TEST_PROGRAM_COMPILER)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${PROJECT_SOURCE_DIR}/cmake/compile-with ${VEXA_TEST_PROGRAM_COMPILER})
  endif()
endfunction()

function(vexa_tool target)
  target_compile_options(${target} PRIVATE ${VEXA_TOOL_OPTIONS} ${VEXA_HELPER_DEBUG_OPTIONS})
endfunction()

function(vexa_simulator target)
  target_compile_options(${target} PRIVATE ${VEXA_SIMULATOR_OPTIONS} ${VEXA_HELPER_DEBUG_OPTIONS})
  if(NOT WIN32)
    # Calls between the library's own functions stay inside it. A sanitizer
    # runtime exports every symbol of the program that loads the board, and
    # that program's copies of shared inline functions (test programs and
    # tools built at -O0) would otherwise take the place of the library's.
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
endfunction()

# Jobs at a time under Ninja: one compile or link per core (VEXA_BUILD_JOBS,
# by default the cores this configure may run on; 0 leaves Ninja's own
# default of two more than the cores). On a two-core VM the extra jobs made
# every tree's build a tenth to a fifth longer: the same compiles took more
# CPU time when four of them shared two cores.
if(CMAKE_GENERATOR MATCHES "Ninja")
  if(NOT DEFINED VEXA_BUILD_JOBS)
    execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT cores MATCHES "^[0-9]+$")
      cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
    set(VEXA_BUILD_JOBS ${cores} CACHE STRING "Compile and link jobs at a time (0: Ninja's default)")
  endif()
  if(VEXA_BUILD_JOBS GREATER 0)
    set_property(GLOBAL APPEND PROPERTY JOB_POOLS vexa_cores=${VEXA_BUILD_JOBS})
    set(CMAKE_JOB_POOL_COMPILE vexa_cores)
    set(CMAKE_JOB_POOL_LINK vexa_cores)
  endif()
endif()
