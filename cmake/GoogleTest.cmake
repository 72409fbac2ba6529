# GoogleTest is built from source for the width of this tree, so the 32-bit
# tests run as 32-bit programs.
find_path(VEXA_GTEST_SRC CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH)
if(NOT VEXA_GTEST_SRC)
  message(FATAL_ERROR "GoogleTest sources not found in /usr/src/googletest (apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VEXA_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
