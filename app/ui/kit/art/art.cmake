# Pictures of the kit: SVG drawings in src/, rendered at build time.
#
# orlane_art(<var> <svg> <resource-path> [<slices> <slice-width>])
#   renders <svg> into the build folder under art/<resource-path> and appends
#   the resource path to <var>. A strip names its slices and slice width, and
#   the renderer checks the drawing's width against them. A path ending in
#   ".gif" becomes an animation: <slices> frames, <slice-width> is then the
#   delay between frames in milliseconds.
#   A PNG is drawn twice: at its own size and, beside it as <name>@2x.png,
#   at twice that, for screens of a device pixel ratio above 1 (kit::artPixmap
#   and Qt's icons pick it there). An animation stays at its own size.
# orlane_art_resources(<var> <name> <paths...>)
#   writes art/<name>.qrc over those paths and compiles it; <var> receives
#   the generated source.
function(orlane_art var svg respath)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/art/${respath})
  get_filename_component(dir ${out} DIRECTORY)
  if(IS_ABSOLUTE ${svg})
    set(src ${svg})
  else()
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/${svg})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND orlane_svgrender ${src} ${out} ${ARGN}
    DEPENDS orlane_svgrender ${src}
    COMMENT "Drawing ${respath}"
    VERBATIM)
  set(paths ${respath})
  if(respath MATCHES "\\.png$")
    string(REGEX REPLACE "\\.png$" "@2x.png" respath2x ${respath})
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/art/${respath2x}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND orlane_svgrender ${src} ${CMAKE_CURRENT_BINARY_DIR}/art/${respath2x} ${ARGN}
      DEPENDS orlane_svgrender ${src}
      COMMENT "Drawing ${respath2x}"
      VERBATIM)
    list(APPEND paths ${respath2x})
  endif()
  set(${var} ${${var}} ${paths} PARENT_SCOPE)
endfunction()

function(orlane_art_resources var name)
  set(qrc ${CMAKE_CURRENT_BINARY_DIR}/art/${name}.qrc)
  set(body "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
  foreach(p IN LISTS ARGN)
    string(APPEND body "  <file>${p}</file>\n")
  endforeach()
  string(APPEND body "</qresource>\n</RCC>\n")
  file(WRITE ${qrc}.in "${body}")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  qt5_add_resources(_generated ${qrc})
  set(${var} ${_generated} PARENT_SCOPE)
endfunction()
