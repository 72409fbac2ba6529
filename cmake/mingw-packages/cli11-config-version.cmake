# The version of the host's headers.
file(STRINGS /usr/include/CLI/Version.hpp _defs REGEX "#define CLI11_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3" PACKAGE_VERSION "${_defs}")
include(${CMAKE_CURRENT_LIST_DIR}/version_check.cmake)
