# Checks that a module of src/ includes exactly the modules it declares.
#
#   cmake -DSRC_ROOT=<src> -DMODULE=<name> "-DDEPS=<a;b>" [-DSTAMP=<file>] -P check_module_includes.cmake
#
# Every `#include "<module>/..."` in a .h or .cpp below SRC_ROOT/MODULE must name MODULE itself or one of
# DEPS, and every module of DEPS must be included somewhere: the declared graph is the real one. A module is
# a folder of SRC_ROOT. On success it touches STAMP (when given), so the build can run it only when a source
# of the module changes; on failure it lists every offending include and stops with an error.
cmake_minimum_required(VERSION 3.25)

foreach(var SRC_ROOT MODULE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_module_includes: ${var} is not set")
  endif()
endforeach()

file(GLOB children LIST_DIRECTORIES true RELATIVE "${SRC_ROOT}" "${SRC_ROOT}/*")
set(modules "")
foreach(child IN LISTS children)
  if(IS_DIRECTORY "${SRC_ROOT}/${child}")
    list(APPEND modules "${child}")
  endif()
endforeach()

file(GLOB_RECURSE sources "${SRC_ROOT}/${MODULE}/*.h" "${SRC_ROOT}/${MODULE}/*.cpp")
set(errors "")
set(used "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_0-9]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([a-z_0-9]+)/.*" "\\1" target "${line}")
    if(NOT target IN_LIST modules OR target STREQUAL MODULE)
      continue()
    endif()
    if(target IN_LIST DEPS)
      list(APPEND used "${target}")
    else()
      file(RELATIVE_PATH rel "${SRC_ROOT}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND errors "\n  ${rel}: ${line} (${MODULE} does not depend on ${target})")
    endif()
  endforeach()
endforeach()

foreach(dep IN LISTS DEPS)
  if(NOT dep IN_LIST used)
    string(APPEND errors "\n  ${MODULE} declares a dependency on ${dep} but includes nothing of it")
  endif()
endforeach()

if(errors)
  message(FATAL_ERROR "Module ${MODULE} breaks its declared dependencies (cmake/HintForge.cmake):${errors}")
endif()
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
