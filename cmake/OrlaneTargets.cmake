# Layering as a rule of the build: a target exports only its folder's
# include/ folder, where its public headers live as include/<folder>/<name>.h
# (spelled "<folder>/<name>.h" everywhere). Headers beside the sources are
# the folder's own; nothing else can reach them.

# orlane_exports(<target>...): each target exports
# ${CMAKE_CURRENT_SOURCE_DIR}/include to whoever links it.
function(orlane_exports)
  foreach(t IN LISTS ARGN)
    get_target_property(_type ${t} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${t} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    else()
      target_include_directories(${t} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
  endforeach()
endfunction()

# orlane_internal(<target>): <target>_internal, for tests that reach a
# header kept beside the sources; they include it by its bare name.
function(orlane_internal t)
  add_library(${t}_internal INTERFACE)
  target_include_directories(${t}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${t}_internal INTERFACE ${t})
endfunction()

# orlane_headers_of(<target> PUBLIC|PRIVATE <library>...): the public
# headers of libraries that <target> loads by name at run time, without
# linking them.
function(orlane_headers_of t scope)
  foreach(lib IN LISTS ARGN)
    target_include_directories(${t} ${scope} $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()
