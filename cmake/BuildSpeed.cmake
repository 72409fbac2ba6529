# Unity builds for the simulator, the tools and the test programs: their
# sources share the heavy headers (JSON, GoogleTest), which a unity batch
# parses once. The deliverables keep one object per source.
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

# Compile options, after the tree's flags, of what is not delivered. The test
# programs (VEXA_TEST_PROGRAM_OPTIONS) are heavy to compile (GoogleTest,
# JSON) and light to run: the presets build them at -O0. The simulator, the
# stand-ins and the tools (VEXA_HELPER_OPTIONS) drive the deliverables in the
# tests: -O1 compiles them in about a quarter less time than -O2 and runs
# the tests as fast. The deliverables keep the tree's flags.
set(VEXA_TEST_PROGRAM_OPTIONS "" CACHE STRING "Compile options of the test programs")
set(VEXA_HELPER_OPTIONS "" CACHE STRING "Compile options of the simulator, stand-ins and tools")
separate_arguments(vexa_test_program_options UNIX_COMMAND "${VEXA_TEST_PROGRAM_OPTIONS}")
separate_arguments(vexa_helper_options UNIX_COMMAND "${VEXA_HELPER_OPTIONS}")

function(vexa_test_program target)
  target_compile_options(${target} PRIVATE ${vexa_test_program_options})
endfunction()

function(vexa_tool target)
  target_compile_options(${target} PRIVATE ${vexa_helper_options})
endfunction()

function(vexa_simulator target)
  target_compile_options(${target} PRIVATE ${vexa_helper_options})
  if(NOT WIN32)
    # Calls between the library's own functions stay inside it. A sanitizer
    # runtime exports every symbol of the program that loads the board, and
    # that program's copies of shared inline functions (test programs and
    # tools built at -O0) would otherwise take the place of the library's.
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
endfunction()
