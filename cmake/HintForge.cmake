# hf_check_includes(MODULE TARGET DEPS...): before TARGET builds, every include of another module in
# src/MODULE must name one of DEPS (the module's hf_* dependencies), and each of DEPS must be included
# somewhere, so the graph the build declares is the graph the code has. A wrong include stops the build.
function(hf_check_includes module target)
  set(modules "")
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^hf_(.+)$")
      list(APPEND modules "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${module}/*.h
       ${PROJECT_SOURCE_DIR}/src/${module}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${module}_includes.stamp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSRC_ROOT=${PROJECT_SOURCE_DIR}/src -DMODULE=${module} "-DDEPS=${modules}"
            -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Checking the includes of module ${module}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# hf_module(NAME [DEPS lib...]): one static library per src/ module, built from
# every .cpp below src/NAME. Includes are written from src/ ("common/real48.h");
# a module may include only the modules it lists in DEPS (hf_check_includes).
function(hf_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(hf_${name} STATIC ${sources})
  target_include_directories(hf_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(hf_${name} PUBLIC ${ARG_DEPS})
  hf_check_includes(${name} hf_${name} ${ARG_DEPS})
endfunction()

# hf_test(MODULE [DEPS lib...]): one GoogleTest executable per module from
# tests/MODULE/*_test.cpp plus the shared test helpers.
function(hf_test module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${module} ${sources})
  target_link_libraries(test_${module} PRIVATE hf_testsupport hf_${module} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${module} PRIVATE
    HF_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    HF_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${module} COMMAND test_${module})
  set_tests_properties(${module} PROPERTIES TIMEOUT 1200)
endfunction()
