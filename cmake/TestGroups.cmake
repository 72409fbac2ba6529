# CTest entries for a GoogleTest program, found by listing the program's
# tests after each link (as gtest_discover_tests does), but one entry per
# test suite rather than one per test case: every entry is a process of its
# own, and under the sanitizers a process costs about 40 ms to start (the
# runtime and the board's libraries), more than most of the cases it runs.
# The long tests (fault matrices, tool runs) keep an entry per case, so that
# CTest spreads them over the cores and a slow case shows up on its own.
#
# vexa_discover_tests(program [LONG pattern...]):
# - LONG: GoogleTest filter patterns ("Suite.*", "*/Suite.*", "Suite.Test")
#   of the cases that run on their own, 600 s each;
# - the other cases run together per suite ("Suite.*"), 120 s per case and at
#   most 600 s per entry.
# -DVEXA_TEST_PER_CASE=ON gives every case an entry of its own (120 s, or
# 600 s for the long ones), named Suite.Test.
option(VEXA_TEST_PER_CASE "One CTest entry per GoogleTest case instead of per suite" OFF)

set(VEXA_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestGroupsAdd.cmake)

function(vexa_discover_tests program)
  cmake_parse_arguments(arg "" "" "LONG" ${ARGN})
  # Patterns joined as a GoogleTest filter: a CMake list would not survive
  # the command line of the custom command.
  list(JOIN arg_LONG ":" long)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(list_file ${dir}/${program}_entries.cmake)
  set(include_file ${dir}/${program}_include.cmake)
  add_custom_command(
    TARGET ${program} POST_BUILD
    BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:${program}>" "-DOUTPUT=${list_file}"
            "-DWORKING_DIRECTORY=${dir}" "-DLONG=${long}" "-DPER_CASE=${VEXA_TEST_PER_CASE}"
            -P ${VEXA_TEST_GROUPS_SCRIPT}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS \"${list_file}\")\n"
       "  include(\"${list_file}\")\n"
       "else()\n"
       "  add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
