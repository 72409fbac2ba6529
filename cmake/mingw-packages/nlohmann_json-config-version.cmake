# The version of the host's headers.
set(_header /usr/include/nlohmann/detail/abi_macros.hpp)
if(NOT EXISTS ${_header})
  set(_header /usr/include/nlohmann/json.hpp)
endif()
file(STRINGS ${_header} _defs REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3"
                     PACKAGE_VERSION "${_defs}")
include(${CMAKE_CURRENT_LIST_DIR}/version_check.cmake)
