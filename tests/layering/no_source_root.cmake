# No compile in the build searches the top of the source tree for headers:
# a target reaches another folder only through that target's include/
# folder. Reads the build's compile_commands.json (COMMANDS) and fails with
# each source compiled with ROOT as an include folder.
file(STRINGS "${COMMANDS}" lines REGEX "\"command\"")
set(count 0)
foreach(line IN LISTS lines)
  foreach(flag "-I${ROOT} " "-I${ROOT}/ " "-isystem ${ROOT} " "-iquote ${ROOT} ")
    string(FIND "${line}" "${flag}" at)
    if(NOT at EQUAL -1)
      string(REGEX REPLACE ".* -c ([^ \"]+).*" "\\1" source "${line}")
      message("${source}: compiled with the source root ${ROOT} as an include folder")
      math(EXPR count "${count} + 1")
      break()
    endif()
  endforeach()
endforeach()
list(LENGTH lines total)
message("${total} compiles checked, ${count} with the source root")
if(total EQUAL 0 OR count GREATER 0)
  message(FATAL_ERROR "the source root is an include folder (or no compiles were read)")
endif()
