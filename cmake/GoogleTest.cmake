# GoogleTest for the width of this tree, so that the 32-bit tests run as
# 32-bit programs, built once per toolchain rather than once per build tree:
# - a native tree links the system's prebuilt libraries of its width
#   (libgtest-dev and libgmock-dev, of the i386 architecture for the 32-bit
#   trees), found where the compiler's target architecture keeps them;
# - any other tree (or one whose width has no system libraries) builds the
#   sources in /usr/src/googletest once into
#   build/googletest-<compiler>-<version>-<width>, shared by every tree of
#   that toolchain (the plain and the sanitizer trees alike: the sanitizers
#   need our code instrumented, not GoogleTest).
# VEXA_GTEST_FROM_SOURCE=ON builds the sources inside this tree as before.
include(GoogleTest)
option(VEXA_GTEST_FROM_SOURCE "Build GoogleTest inside this build tree" OFF)

find_path(VEXA_GTEST_SRC CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH)

if(NOT VEXA_GTEST_FROM_SOURCE)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest 1.10 CONFIG QUIET)
    if(TARGET GTest::gtest_main AND TARGET GTest::gmock)
      message(STATUS "GoogleTest: system libraries (${GTest_DIR})")
      return()
    endif()
  endif()

  if(NOT VEXA_GTEST_SRC)
    message(FATAL_ERROR "GoogleTest sources not found in /usr/src/googletest (apt-get install googletest)")
  endif()
  # A clang tree links the GNU build, as its 64-bit twin links the system's
  # (GCC-built) libraries: one C++ library, one ABI.
  set(gtest_c ${CMAKE_C_COMPILER})
  set(gtest_cxx ${CMAKE_CXX_COMPILER})
  set(gtest_id ${CMAKE_CXX_COMPILER_ID})
  set(gtest_version ${CMAKE_CXX_COMPILER_VERSION})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT CMAKE_CROSSCOMPILING)
    find_program(VEXA_GTEST_GXX NAMES g++)
    find_program(VEXA_GTEST_GCC NAMES gcc)
    if(VEXA_GTEST_GXX AND VEXA_GTEST_GCC)
      execute_process(COMMAND ${VEXA_GTEST_GXX} -dumpfullversion OUTPUT_VARIABLE gtest_version
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      set(gtest_c ${VEXA_GTEST_GCC})
      set(gtest_cxx ${VEXA_GTEST_GXX})
      set(gtest_id GNU)
    endif()
  endif()
  string(TOLOWER "${gtest_id}-${gtest_version}-${VEXA_WIDTH}" key)
  set(VEXA_GTEST_SHARED_DIR ${PROJECT_SOURCE_DIR}/build/googletest-${key}
      CACHE PATH "Shared GoogleTest build of this toolchain")
  set(prefix ${VEXA_GTEST_SHARED_DIR}/install)
  # The flags that select the target: width and architecture, not the
  # sanitizers or the warnings of this tree.
  set(target_flags "")
  foreach(flag IN LISTS CMAKE_CXX_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${flag}")
    foreach(f IN LISTS flags)
      if(f MATCHES "^-m(32|64|arch=.*|tune=.*)$")
        list(APPEND target_flags ${f})
      endif()
    endforeach()
  endforeach()
  list(JOIN target_flags " " target_flags)

  # Two trees configured at once take turns; the second finds it built.
  file(MAKE_DIRECTORY ${VEXA_GTEST_SHARED_DIR})
  file(LOCK ${VEXA_GTEST_SHARED_DIR}/lock GUARD FILE TIMEOUT 900)
  set(stamp ${prefix}/built-with)
  # -O1 (its largest source compiles in a third less time than at -O2, while
  # the other core has nothing to do) with line tables only.
  set(gtest_build_flags "-O1 -g1 -DNDEBUG")
  set(recipe "${VEXA_GTEST_SRC} ${gtest_id} ${gtest_version} ${target_flags} ${gtest_build_flags}")
  set(built "")
  if(EXISTS ${stamp})
    file(READ ${stamp} built)
  endif()
  if(NOT built STREQUAL recipe)
    message(STATUS "GoogleTest: building ${VEXA_GTEST_SRC} into ${VEXA_GTEST_SHARED_DIR}")
    set(work ${VEXA_GTEST_SHARED_DIR}/build)
    file(REMOVE_RECURSE ${work} ${prefix})
    set(toolchain_args -DCMAKE_C_COMPILER=${gtest_c} -DCMAKE_CXX_COMPILER=${gtest_cxx})
    if(CMAKE_TOOLCHAIN_FILE)
      set(toolchain_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    endif()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${VEXA_GTEST_SRC} -B ${work} -G "${CMAKE_GENERATOR}"
              ${toolchain_args} "-DCMAKE_C_FLAGS=${target_flags}"
              "-DCMAKE_CXX_FLAGS=${target_flags}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=${gtest_build_flags}"
              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=${gtest_build_flags}"
              -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_CXX_STANDARD=20
              -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX=${prefix}
              -DCMAKE_INSTALL_LIBDIR=lib
      OUTPUT_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} RESULT_VARIABLE failed)
    endif()
    if(NOT failed)
      execute_process(COMMAND ${CMAKE_COMMAND} --install ${work} OUTPUT_QUIET
                      RESULT_VARIABLE failed)
    endif()
    if(failed)
      file(REMOVE_RECURSE ${prefix})
      message(FATAL_ERROR "GoogleTest: the build in ${work} failed")
    endif()
    file(WRITE ${stamp} "${recipe}")
  endif()
  file(LOCK ${VEXA_GTEST_SHARED_DIR}/lock RELEASE)
  find_package(GTest CONFIG REQUIRED PATHS ${prefix} NO_DEFAULT_PATH)
  message(STATUS "GoogleTest: ${prefix}")
  return()
endif()

if(NOT VEXA_GTEST_SRC)
  message(FATAL_ERROR "GoogleTest sources not found in /usr/src/googletest (apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VEXA_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
