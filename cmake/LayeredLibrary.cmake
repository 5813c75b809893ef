# zestory_layered_library(NAME PREFIX prefix ROOTS var_prefix KIND word [INCLUDE_AS dir]
#                         [USES name...] [LIBS target...])
# NAME/*.cpp of the current source folder (found again whenever a file is added) becomes
# the library <prefix>NAME. It gets an include root of its own in the build tree that
# holds only its folder (a link back to the source, as INCLUDE_AS/NAME), so
# "INCLUDE_AS/NAME/file.h" resolves only where NAME is used, directly or through another.
# Only libraries defined before it may be used, which keeps the graph free of loops.
# <var_prefix>NAME is set in the caller's scope to the include roots NAME sees (for the
# configure probes that check the direction). KIND names a NAME in messages ("folder").
function(zestory_layered_library name)
  cmake_parse_arguments(ARG "" "PREFIX;ROOTS;KIND;INCLUDE_AS" "USES;LIBS" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include/${name})
  set(link_dir ${root})
  if(ARG_INCLUDE_AS)
    set(link_dir ${root}/${ARG_INCLUDE_AS})
  endif()
  file(MAKE_DIRECTORY ${link_dir})
  if(NOT EXISTS ${link_dir}/${name})
    file(CREATE_LINK ${src} ${link_dir}/${name} SYMBOLIC)
  endif()
  set(deps)
  set(roots ${root})
  foreach(dep ${ARG_USES})
    if(NOT TARGET ${ARG_PREFIX}${dep})
      file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
      message(FATAL_ERROR "${here}/${name} uses ${dep}, which is not below it: a ${ARG_KIND} "
                          "may only use ${ARG_KIND}s defined before it in ${here}/CMakeLists.txt")
    endif()
    list(APPEND deps ${ARG_PREFIX}${dep})
    list(APPEND roots ${${ARG_ROOTS}${dep}})
  endforeach()
  list(REMOVE_DUPLICATES roots)
  set(${ARG_ROOTS}${name} ${roots} PARENT_SCOPE)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/*.cpp)
  if(sources)
    add_library(${ARG_PREFIX}${name} STATIC ${sources})
    target_include_directories(${ARG_PREFIX}${name} PUBLIC ${root})
    target_link_libraries(${ARG_PREFIX}${name} PUBLIC ${deps} ${ARG_LIBS})
  else()
    add_library(${ARG_PREFIX}${name} INTERFACE)
    target_include_directories(${ARG_PREFIX}${name} INTERFACE ${root})
    target_link_libraries(${ARG_PREFIX}${name} INTERFACE ${deps} ${ARG_LIBS})
  endif()
endfunction()

# zestory_layered_probe(NAME HEADER found|refused ROOTS var_prefix)
# Checks at configure that the library NAME (made above with the same ROOTS) sees HEADER
# ("found") or, against the direction, does not ("refused": the compiler must say
# "No such file", nothing else).
function(zestory_layered_probe name header expect)
  cmake_parse_arguments(ARG "" "ROOTS" "" ${ARGN})
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/probe/${name})
  string(MAKE_C_IDENTIFIER "${header}" id)
  file(WRITE ${dir}/${id}.cpp "#include \"${header}\"\nint main() { return 0; }\n")
  unset(ZESTORY_PROBE_OK CACHE)
  try_compile(ZESTORY_PROBE_OK ${dir}/${id} SOURCES ${dir}/${id}.cpp
              CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${${ARG_ROOTS}${name}}"
              CXX_STANDARD 20 OUTPUT_VARIABLE out)
  set(ok ${ZESTORY_PROBE_OK})
  unset(ZESTORY_PROBE_OK CACHE)
  if(expect STREQUAL "found" AND NOT ok)
    message(FATAL_ERROR "probe: ${here}/${name} should see ${header}:\n${out}")
  elseif(expect STREQUAL "refused")
    if(ok)
      message(FATAL_ERROR "probe: ${here}/${name} sees ${header}, against the direction")
    elseif(NOT out MATCHES "${header}: No such file")
      message(FATAL_ERROR "probe: ${header} in ${here}/${name} failed otherwise:\n${out}")
    endif()
  endif()
endfunction()
