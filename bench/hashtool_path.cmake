# bench/linqetahash_path: the hash tool with its Streebog path chosen by the
# environment (see hashtool_path.cpp), for hashtool_bench.sh only.
if(TARGET hashtool)
  add_executable(linqetahash_path ${PROJECT_SOURCE_DIR}/tools/hashtool/main.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/hashtool_path.cpp)
  target_link_libraries(linqetahash_path PRIVATE hashtool)
  set_target_properties(linqetahash_path PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
