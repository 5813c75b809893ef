# zestory_area_programs(PREFIX LIBS lib... [DISCOVER] [WITH_SERVER folder...])
# One program per sub-folder of the current source folder: <folder>/*.cpp becomes
# PREFIX_<folder>, linked with the game and LIBS. A folder with its own CMakeLists.txt
# (for other libraries or fixtures) builds itself; one without sources is skipped.
# DISCOVER registers the program's GoogleTest cases with CTest. The programs of the
# WITH_SERVER folders also run the real zestory-server (its path as ZESTORY_SERVER_BIN),
# where the server is built.
function(zestory_area_programs prefix)
  cmake_parse_arguments(ARG "DISCOVER" "" "LIBS;WITH_SERVER" ${ARGN})
  file(GLOB areas RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(area ${areas})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${area})
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
      add_subdirectory(${area})
      continue()
    endif()
    file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
    if(NOT area_sources)
      continue()
    endif()
    set(target ${prefix}_${area})
    add_executable(${target} ${area_sources})
    target_link_libraries(${target} PRIVATE zestory_game ${ARG_LIBS})
    target_compile_definitions(${target} PRIVATE ZESTORY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                               ZESTORY_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(area IN_LIST ARG_WITH_SERVER AND TARGET zestory-server)
      target_compile_definitions(${target} PRIVATE ZESTORY_SERVER_BIN="$<TARGET_FILE:zestory-server>")
      add_dependencies(${target} zestory-server)
    endif()
    if(ARG_DISCOVER)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endfunction()
