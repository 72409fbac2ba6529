# GoogleTest for the width of this tree, so that the 32-bit tests run as
# 32-bit programs: the system's libraries (libgtest-dev and libgmock-dev, of
# the i386 architecture for the 32-bit trees), or where this width has none,
# the system's sources in /usr/src/googletest built inside the tree.
include(GoogleTest)

find_package(GTest 1.10 CONFIG QUIET)
if(TARGET GTest::gtest_main AND TARGET GTest::gmock)
  message(STATUS "GoogleTest: system libraries (${GTest_DIR})")
  return()
endif()

find_path(VEXA_GTEST_SRC CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH)
if(NOT VEXA_GTEST_SRC)
  message(FATAL_ERROR "GoogleTest not found: apt-get install libgtest-dev libgmock-dev googletest")
endif()
message(STATUS "GoogleTest: built from ${VEXA_GTEST_SRC}")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VEXA_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
