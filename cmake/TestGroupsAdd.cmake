# Run after a test program is linked (cmake -P): lists the program's
# GoogleTest cases and writes the CTest entries for them into OUTPUT.
# Inputs: PROGRAM, OUTPUT, WORKING_DIRECTORY, LONG (a GoogleTest filter of
# the cases that get an entry of their own), PER_CASE (ON: every case on its
# own). See TestGroups.cmake.
cmake_minimum_required(VERSION 3.25)

set(case_timeout 120)
set(long_timeout 600)
set(entry_timeout_cap 600)

execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${result}):\n${listing}${errors}")
endif()

# A GoogleTest filter pattern as a regular expression: `*` any text, `?` one
# character, everything else itself.
function(pattern_regex pattern out)
  string(REGEX REPLACE "([][+.^$()|\\\\])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" ".*" regex "${regex}")
  string(REPLACE "?" "." regex "${regex}")
  set(${out} "^${regex}$" PARENT_SCOPE)
endfunction()

set(long_regexes "")
string(REPLACE ":" ";" long_patterns "${LONG}")
foreach(pattern IN LISTS long_patterns)
  if(NOT pattern STREQUAL "")
    pattern_regex("${pattern}" regex)
    list(APPEND long_regexes "${regex}")
  endif()
endforeach()

# The listing: a suite per line ("Suite." or "Prefix/Suite/0.  # TypeParam =
# ..."), its cases below it, indented ("  Case/3  # GetParam() = ...").
# gtest_main says where it runs from first. Semicolons would split CMake's
# lists; no test name holds one.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(cases_${key} "")
    set(long_${key} "")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(name "${suite}.${CMAKE_MATCH_1}")
    set(is_long FALSE)
    foreach(regex IN LISTS long_regexes)
      if(name MATCHES "${regex}")
        set(is_long TRUE)
        break()
      endif()
    endforeach()
    if(is_long)
      list(APPEND long_${key} "${name}")
    else()
      list(APPEND cases_${key} "${name}")
    endif()
  elseif(NOT line STREQUAL "" AND NOT line MATCHES "^Running main\\(\\) from ")
    # A case outside the filters would never run: refuse what is not read.
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${PROGRAM}: unexpected line in the test listing: ${line}")
  endif()
endforeach()

set(text "# Written by TestGroupsAdd.cmake from the listing of ${PROGRAM}\n")
# entry(name filter timeout cost [properties...]): one CTest entry running
# the cases that `filter` selects.
function(entry name filter timeout cost)
  string(APPEND text
         "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY "
         "[==[${WORKING_DIRECTORY}]==] TIMEOUT ${timeout} COST ${cost} ${ARGN})\n")
  set(text "${text}" PARENT_SCOPE)
endfunction()
# An entry whose cases GoogleTest skipped, and none failed, is a skipped
# entry: its output then ends with the summary's list of skipped cases. A
# failure's list comes after that list, so a failing entry never reads as
# skipped (nor as passed).
set(skipped "SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\] [^\\n]+\\n$\"")

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  # The long cases first: CTest starts the costliest entries first until it
  # has timings of its own.
  foreach(name IN LISTS long_${key})
    entry("${name}" "${name}" ${long_timeout} ${long_timeout} ${skipped})
  endforeach()
  list(LENGTH cases_${key} cases)
  if(cases EQUAL 0)
    continue()
  endif()
  if(PER_CASE)
    foreach(name IN LISTS cases_${key})
      entry("${name}" "${name}" ${case_timeout} ${case_timeout} ${skipped})
    endforeach()
    continue()
  endif()
  # The suite's other cases together, named by the filter that runs them.
  set(filter "${suite}.*")
  if(NOT long_${key} STREQUAL "")
    list(JOIN long_${key} ":" excluded)
    string(APPEND filter "-${excluded}")
  endif()
  math(EXPR timeout "${case_timeout} * ${cases}")
  if(timeout GREATER entry_timeout_cap)
    set(timeout ${entry_timeout_cap})
  endif()
  # Below the long cases, larger suites before smaller ones.
  math(EXPR cost "${long_timeout} * ${cases} / (${cases} + 1)")
  entry("${filter}" "${filter}" ${timeout} ${cost} ${skipped})
endforeach()

if(suites STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no tests")
endif()
file(WRITE "${OUTPUT}" "${text}")
