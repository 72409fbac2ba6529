include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
vexa_host_headers(nlohmann_json::nlohmann_json nlohmann)
